// The members of a TOML file, and taking some of them out through the
// format-preserving editor.

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <random>

#include "native/support/i18n.hpp"
#include "native/toolconfig/members.hpp"
#include "native/toolconfig/toml_config.hpp"

namespace velmar::toolconfig::detail {

namespace {

// `tag` and `text` together. Appended piece by piece: GCC 12 at -O3 warns
// falsely (-Wrestrict) about "x" + std::string(...).
std::string tagged(std::string_view tag, std::string_view text) {
  std::string out;
  out.reserve(tag.size() + text.size());
  out += tag;
  out += text;
  return out;
}

// The length goes first so that a text cannot be mistaken for the marks around it: "a,b" becomes
// 3:a,b.
std::string sized(std::string_view text) { return tagged(std::to_string(text.size()) + ":", text); }

// One value's canonical form: its kind and its decoded value, tables with
// their keys in order of name.
std::string canonical(const toml::Node& node) {  // NOLINT(misc-no-recursion): nests at most toml::max_depth deep
  // The first letter keeps the kinds apart: the integer 1 gives i1, the float 1.0 gives f1 and the
  // string "1" gives s1:1.
  switch (node.kind()) {
    case toml::Kind::string:
      return tagged("s", sized(node.as_string()));
    case toml::Kind::integer:
      return tagged("i", std::to_string(node.as_integer()));
    case toml::Kind::floating: {
      // Seventeen significant digits tell any two doubles apart, and the longest such text, about
      // 24 characters, fits the buffer.
      std::array<char, 40> buffer{};
      (void)std::snprintf(buffer.data(), buffer.size(), "%.17g", node.as_float());
      return tagged("f", buffer.data());
    }
    case toml::Kind::boolean:
      return node.as_boolean() ? "b1" : "b0";
    case toml::Kind::offset_datetime:
    case toml::Kind::local_datetime:
    case toml::Kind::local_date:
    case toml::Kind::local_time:
      return tagged("d", sized(node.raw()));
    case toml::Kind::array:
    // Both ways of writing a list of tables share this form: one [[x]] header and x = [{...}] each
    // begin with a1[t{.
    case toml::Kind::array_of_tables: {
      std::string out = tagged("a", std::to_string(node.size()));
      out += "[";
      for (std::size_t i = 0; i < node.size(); ++i) out += canonical(node.at(i)) + ",";
      return out + "]";
    }
    case toml::Kind::table: {
      const toml::Table table = node.as_table();
      // The map puts the keys in order, so {b = 1, a = 2} and {a = 2, b = 1} both give
      // t{1:a=i2,1:b=i1,}.
      std::map<std::string, std::string> members;
      for (const std::string& key : table.keys()) members[key] = canonical(*table.get(key));
      std::string out = "t{";
      for (const auto& [key, value] : members) {
        out += sized(key);
        out += "=";
        out += value;
        out += ",";
      }
      return out + "}";
    }
  }
  return {};
}

bool collect(const toml::Table& table, MemberPath& path, Members& out) {  // NOLINT(misc-no-recursion)
  for (const std::string& key : table.keys()) {
    if (out.values.size() + out.tables.size() >= kMaxMembers) return false;
    const toml::Node node = *table.get(key);
    path.push_back(key);
    if (node.kind() == toml::Kind::table && path.size() < kMaxMemberDepth) {
      out.tables.insert(path);
      if (node.as_table().kind() == toml::TableKind::standard) out.headers.insert(path);
      if (!collect(node.as_table(), path, out)) return false;
    } else {
      out.values.emplace(path, canonical(node));
    }
    path.pop_back();
  }
  return true;
}

// A Table is a handle into its document: what is set or removed through the one returned here
// shows in the document when it is printed. A length of 0 gives the root; a key that leads to no
// table ends the search with nothing.
std::optional<toml::Table> table_at(toml::Table root, const MemberPath& path, std::size_t length) {
  std::optional<toml::Table> table = root;
  for (std::size_t i = 0; i < length && table; ++i) table = table->find_table(path[i]);
  return table;
}

// Unlike the keys before it, the last key may hold a value of any kind, a table included.
std::optional<toml::Node> node_at(const toml::Table& root, const MemberPath& path) {
  if (path.empty()) return std::nullopt;
  auto parent = table_at(root, path, path.size() - 1);
  if (!parent) return std::nullopt;
  return parent->get(path.back());
}

// Whether no key stands under the table's header: all it holds are tables
// with headers of their own.
bool nothing_under_header(const toml::Table& table) {
  return std::ranges::all_of(table.keys(), [&](const std::string& key) {
    const toml::Node node = *table.get(key);
    if (node.kind() == toml::Kind::array_of_tables) return true;
    if (node.kind() != toml::Kind::table) return false;
    const toml::TableKind kind = node.as_table().kind();
    return kind == toml::TableKind::standard || kind == toml::TableKind::implicit;
  });
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A placeholder no file holds: put-back values of any kind are first set as
// this string, then its quoted text in the printed document is replaced by
// the value's literal.
std::string placeholder_stem() {
  // The stem holds letters, digits and hyphens, none of which needs an escape in a TOML string, so
  // the text to look for in the printed document is known beforehand.
  std::random_device random;
  std::string stem = "velmar-put-back-";
  for (int i = 0; i < 4; ++i) stem += std::to_string(random());
  return stem;
}

}  // namespace

Result<Members> read_toml_members(const std::optional<std::string>& text) {
  TRY_LET(document, parse_toml_config(text));
  Members members;
  MemberPath path;
  if (!collect(document.root(), path, members)) return fail(i18n::tr("配置项过多，无法比较"));
  return members;
}

Result<std::optional<std::string>> take_out_toml(const std::string& text, const TakeOut& plan) {
  constexpr std::string_view kFailed = i18n::N_("生成断开后的配置失败：");
  TRY_LET(document, parse_toml_config(text));
  const toml::Table root = document.root();
  Edits edits;

  for (const MemberPath& path : plan.remove) {
    if (auto parent = table_at(root, path, path.size() - 1)) edits(parent->remove(path.back()));
  }

  std::map<const std::string*, std::optional<toml::Document>> backups;
  std::vector<std::pair<std::string, std::string>> literals;  // quoted placeholder, literal
  const std::string stem = placeholder_stem();
  for (const TakeOut::PutBack& entry : plan.put_back) {
    auto parent = table_at(root, entry.path, entry.path.size() - 1);
    if (!parent) continue;
    auto [slot, fresh] = backups.try_emplace(entry.backup_text);
    if (fresh) {
      auto parsed = toml::Document::parse(std::string(*entry.backup_text), toml::ErrorDetail::position_only);
      if (parsed) slot->second = std::move(*parsed);
    }
    std::optional<toml::Node> before = slot->second ? node_at(slot->second->root(), entry.path) : std::nullopt;
    if (!before) {
      edits(parent->remove(entry.path.back()));
      continue;
    }
    std::string placeholder = stem;
    placeholder += "-";
    placeholder += std::to_string(literals.size());
    edits(parent->set_string(entry.path.back(), placeholder));
    literals.emplace_back(tagged("\"", placeholder) + "\"", before->literal());
  }

  // Deepest first, so a table emptied by its emptied child goes too.
  std::vector<MemberPath> made = plan.made_tables;
  std::sort(made.begin(), made.end(), [](const MemberPath& a, const MemberPath& b) { return a.size() > b.size(); });
  for (const MemberPath& path : made) {
    auto table = table_at(root, path, path.size());
    if (!table || !table->keys().empty()) continue;
    if (auto parent = table_at(root, path, path.size() - 1)) edits(parent->remove(path.back()));
  }
  // A header we added to a table that was there without one (`[a]` above
  // the user's `[a.b]`) goes once nothing of ours is under it.
  std::vector<MemberPath> headers = plan.made_headers;
  std::sort(headers.begin(), headers.end(),
            [](const MemberPath& a, const MemberPath& b) { return a.size() > b.size(); });
  for (const MemberPath& path : headers) {
    auto table = table_at(root, path, path.size());
    if (table && table->kind() == toml::TableKind::standard && nothing_under_header(*table)) {
      edits(table->remove_header());
    }
  }
  if (edits.error()) return fail(i18n::tr(kFailed) + *edits.error());

  std::string printed = document.print();
  for (const auto& [quoted, literal] : literals) {
    const auto at = printed.find(quoted);
    if (at == std::string::npos) return fail(i18n::tr(kFailed) + "a value could not be put back");
    printed.replace(at, quoted.size(), literal);
  }
  if (printed.find_first_not_of(" \t\r\n") == std::string::npos) return std::optional<std::string>{};
  // Blank lines that stood below what we took out at the top of the file
  // would now open it: they go, unless the file opened with them.
  const std::size_t start = printed.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  auto opens_with_break = [&](const std::string& t) {
    return t.size() > start && (t[start] == '\n' || t[start] == '\r');
  };
  if (opens_with_break(printed) && !opens_with_break(text)) {
    printed.erase(start, printed.find_first_not_of("\r\n", start) - start);
  }
  // What is written back must read as TOML again.
  if (auto check = toml::Document::parse(std::string(printed), toml::ErrorDetail::position_only); !check) {
    return fail(i18n::tr(kFailed) + check.error());
  }
  return std::optional<std::string>{std::move(printed)};
}

}  // namespace velmar::toolconfig::detail
