// The document model: member lookup, printing, views and edits.

#include "native/toml/toml.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "native/toml/model.hpp"

namespace velmar::toml {
namespace detail {
namespace {

std::uint64_t hash(std::string_view s) {
  std::uint64_t h = 1469598103934665603ULL;
  for (char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  return h;
}

constexpr std::size_t linear_limit = 16;

bool is_bare_key(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// The comment lines (with the blank lines among them) of `leading`, which
// outlive the removal of the item they precede; empty when it holds only
// blank lines and indentation.
std::string_view comment_lines(std::string_view leading) {
  std::size_t lf = leading.rfind('\n');
  if (lf == std::string_view::npos || leading.find('#') == std::string_view::npos) return {};
  return leading.substr(0, lf + 1);
}

std::string_view indentation(std::string_view leading) {
  std::size_t lf = leading.rfind('\n');
  return lf == std::string_view::npos ? leading : leading.substr(lf + 1);
}

Kind kind_of(VType type) {
  switch (type) {
    case VType::string:
      return Kind::string;
    case VType::integer:
      return Kind::integer;
    case VType::floating:
      return Kind::floating;
    case VType::boolean:
      return Kind::boolean;
    case VType::offset_datetime:
      return Kind::offset_datetime;
    case VType::local_datetime:
      return Kind::local_datetime;
    case VType::local_date:
      return Kind::local_date;
    case VType::local_time:
      return Kind::local_time;
    case VType::array:
      return Kind::array;
    case VType::inline_table:
      return Kind::table;
  }
  return Kind::string;
}

const char* describe(Kind kind) {
  switch (kind) {
    case Kind::string:
      return "a string";
    case Kind::integer:
      return "an integer";
    case Kind::floating:
      return "a float";
    case Kind::boolean:
      return "a boolean";
    case Kind::offset_datetime:
    case Kind::local_datetime:
    case Kind::local_date:
    case Kind::local_time:
      return "a date or time";
    case Kind::array:
      return "an array";
    case Kind::table:
      return "a table";
    case Kind::array_of_tables:
      return "an array of tables";
  }
  return "a value";
}

std::string quoted(std::string_view key) { return "\"" + std::string(key) + "\""; }

}  // namespace

std::string quote_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string quote_key(std::string_view name) { return is_bare_key(name) ? std::string(name) : quote_string(name); }

Impl::Impl() {
  TableRec root;
  root.kind = TableKind::root;
  root.section = 0;
  tables.push_back(std::move(root));
  SectionRec section;
  section.table = 0;
  sections.push_back(std::move(section));
  order.push_back(0);
}

Span Impl::add(std::string_view text) {
  Span s{static_cast<std::uint32_t>(extra.size()) | extra_bit, static_cast<std::uint32_t>(text.size())};
  extra.append(text);
  return s;
}

std::uint32_t Impl::find(std::uint32_t table, std::string_view name) const {
  const TableRec& t = tables[table];
  if (t.index == none) {
    for (std::size_t i = 0; i < t.members.size(); ++i) {
      if (view(t.members[i].name) == name) return static_cast<std::uint32_t>(i);
    }
    return none;
  }
  const auto& index = indexes[t.index];
  std::size_t mask = index.size() - 1;
  for (std::size_t slot = hash(name) & mask;; slot = (slot + 1) & mask) {
    std::uint32_t entry = index[slot];
    if (entry == 0) return none;
    if (view(t.members[entry - 1].name) == name) return entry - 1;
  }
}

void Impl::rebuild_index(std::uint32_t table) {
  TableRec& t = tables[table];
  if (t.members.size() <= linear_limit) {
    if (t.index != none) indexes[t.index] = {};
    t.index = none;
    return;
  }
  if (t.index == none) {
    t.index = static_cast<std::uint32_t>(indexes.size());
    indexes.emplace_back();
  }
  auto& index = indexes[t.index];
  std::size_t capacity = 16;
  while (capacity < t.members.size() * 4) capacity *= 2;
  index.assign(capacity, 0);
  std::size_t mask = capacity - 1;
  for (std::size_t i = 0; i < t.members.size(); ++i) {
    std::size_t slot = hash(view(t.members[i].name)) & mask;
    while (index[slot] != 0) slot = (slot + 1) & mask;
    index[slot] = static_cast<std::uint32_t>(i + 1);
  }
}

void Impl::add_member(std::uint32_t table, const Member& member) {
  TableRec& t = tables[table];
  t.members.push_back(member);
  if (t.members.size() <= linear_limit) return;
  if (t.index == none || indexes[t.index].size() < t.members.size() * 2) {
    rebuild_index(table);
    return;
  }
  auto& index = indexes[t.index];
  std::size_t mask = index.size() - 1;
  std::size_t slot = hash(view(member.name)) & mask;
  while (index[slot] != 0) slot = (slot + 1) & mask;
  index[slot] = static_cast<std::uint32_t>(t.members.size());
}

void Impl::erase_member(std::uint32_t table, std::uint32_t index) {
  TableRec& t = tables[table];
  t.members.erase(t.members.begin() + index);
  rebuild_index(table);
}

std::uint32_t Impl::new_table(TableKind kind, std::uint32_t parent, Span name) {
  TableRec t;
  t.kind = kind;
  t.parent = parent;
  t.name = name;
  t.depth = parent == none ? 0 : tables[parent].depth + 1;
  auto id = static_cast<std::uint32_t>(tables.size());
  tables.push_back(std::move(t));
  return id;
}

std::uint32_t Impl::new_list() {
  auto id = static_cast<std::uint32_t>(lists.size());
  lists.emplace_back();
  return id;
}

// ---------------------------------------------------------------------------
// Printing

void Impl::print_keys(std::string& out, KeyRange range) const {
  for (std::uint32_t i = 0; i < range.count; ++i) {
    const KeyPart& k = keys[range.first + i];
    if (i > 0) out += '.';
    out += view(k.prefix);
    out += view(k.raw);
    out += view(k.suffix);
  }
}

void Impl::print_value(std::string& out, std::uint32_t value) const {
  const ValueRec& v = values[value];
  out += view(v.prefix);
  if (v.type == VType::array) {
    out += '[';
    const auto& items = lists[v.ref];
    for (std::size_t i = 0; i < items.size(); ++i) {
      print_value(out, items[i]);
      if (i + 1 < items.size() || v.trailing_comma) out += ',';
    }
    out += view(v.text);
    out += ']';
  } else if (v.type == VType::inline_table) {
    out += '{';
    const auto& members = lists[tables[v.ref].list];
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i > 0) out += ',';
      const EntryRec& e = entries[members[i]];
      print_keys(out, e.keys);
      out += '=';
      print_value(out, e.value);
    }
    out += view(v.text);
    out += '}';
  } else {
    out += view(v.raw);
  }
  out += view(v.suffix);
}

std::string Impl::print() const {
  std::string out;
  out.reserve(source.size() + 64);
  out += view(bom);
  for (std::uint32_t s : order) {
    const SectionRec& section = sections[s];
    if (s != 0) {
      out += view(section.leading);
      out += section.array ? "[[" : "[";
      print_keys(out, section.keys);
      out += section.array ? "]]" : "]";
      out += view(section.trailing);
    }
    for (std::uint32_t e : section.entries) {
      const EntryRec& entry = entries[e];
      out += view(entry.leading);
      print_keys(out, entry.keys);
      out += '=';
      print_value(out, entry.value);
      out += view(entry.trailing);
    }
  }
  out += view(tail);
  return out;
}

// ---------------------------------------------------------------------------
// Views

Node Impl::node_for_value(std::uint32_t value) {
  const ValueRec& v = values[value];
  if (v.type == VType::inline_table) return Node(this, Kind::table, v.ref);
  return Node(this, kind_of(v.type), value);
}

Node Impl::node_for_member(const Member& member) {
  switch (member.kind) {
    case MKind::value:
      return node_for_value(member.id);
    case MKind::table:
      return Node(this, Kind::table, member.id);
    case MKind::array_of_tables:
      return Node(this, Kind::array_of_tables, member.id);
  }
  return Node(this, Kind::table, member.id);
}

// ---------------------------------------------------------------------------
// Editing

bool Impl::within(std::uint32_t table, std::uint32_t ancestor) const {
  for (std::uint32_t t = table; t != none; t = tables[t].parent) {
    if (t == ancestor) return true;
  }
  return false;
}

Status Impl::check_table(std::uint32_t table) const {
  if (table >= tables.size() || tables[table].removed) {
    return Status::failure("the table is no longer part of the document");
  }
  return {};
}

std::uint32_t Impl::make_value(VType type, std::string_view raw) {
  ValueRec v;
  v.type = type;
  v.raw = add(raw);
  auto id = static_cast<std::uint32_t>(values.size());
  values.push_back(v);
  return id;
}

KeyPart Impl::make_key(std::string_view name, std::string_view prefix, std::string_view suffix) {
  KeyPart k;
  k.prefix = add(prefix);
  k.raw = add(quote_key(name));
  k.name = add(name);
  k.suffix = add(suffix);
  return k;
}

std::vector<std::string> Impl::path_of(std::uint32_t table) const {
  std::vector<std::string> path;
  for (std::uint32_t t = table; t != 0 && t != none; t = tables[t].parent) path.emplace_back(view(tables[t].name));
  std::reverse(path.begin(), path.end());
  return path;
}

namespace {
void ensure_break(Impl& d, Span& s) {
  std::string_view text = d.view(s);
  if (!text.empty() && text.back() == '\n') return;
  std::string fixed(text);
  fixed += d.newline;
  s = d.add(fixed);
}
}  // namespace

// Makes sure the text printed just before `entry_position` of `section`
// (which stands at `order_position`) ends with a line break.
void Impl::ensure_line_break_before(std::size_t order_position, std::uint32_t section, std::size_t entry_position) {
  if (entry_position > 0) {
    ensure_break(*this, entries[sections[section].entries[entry_position - 1]].trailing);
    return;
  }
  for (std::size_t i = order_position + 1; i-- > 0;) {
    std::uint32_t s = order[i];
    if (i < order_position && !sections[s].entries.empty()) {
      ensure_break(*this, entries[sections[s].entries.back()].trailing);
      return;
    }
    if (s != 0) {
      ensure_break(*this, sections[s].trailing);
      return;
    }
  }
}

void Impl::prepend_to_next(std::size_t order_position, std::uint32_t section, std::size_t entry_position,
                           std::string_view text) {
  const auto& list = sections[section].entries;
  Span* target = nullptr;
  if (entry_position < list.size()) {
    target = &entries[list[entry_position]].leading;
  } else if (order_position + 1 < order.size()) {
    target = &sections[order[order_position + 1]].leading;
  } else {
    target = &tail;
  }
  std::string joined(text);
  joined += view(*target);
  *target = add(joined);
}

void Impl::append_line(std::uint32_t section, std::size_t position, std::uint32_t table, KeyRange range,
                       std::uint32_t value, std::string_view indent) {
  std::size_t order_position = static_cast<std::size_t>(std::find(order.begin(), order.end(), section) - order.begin());
  ensure_line_break_before(order_position, section, position);
  EntryRec e;
  e.leading = add(indent);
  e.keys = range;
  e.value = value;
  e.trailing = add(newline);
  e.table = table;
  e.section = section;
  values[value].prefix = add(" ");
  values[value].suffix = Span{};
  // The first key of the root goes above the first header, with a blank line
  // between them.
  if (section == 0 && sections[0].entries.empty() && order.size() > 1 && view(sections[order[1]].leading).empty()) {
    sections[order[1]].leading = add(newline);
  }
  auto id = static_cast<std::uint32_t>(entries.size());
  entries.push_back(e);
  auto& list = sections[section].entries;
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(position), id);
}

void Impl::append_inline(std::uint32_t inline_value, std::uint32_t table, KeyRange range, std::uint32_t value,
                         std::size_t position) {
  keys[range.first].prefix = add(" ");
  keys[range.first + range.count - 1].suffix = add(" ");
  values[value].prefix = add(" ");
  auto& list = lists[tables[values[inline_value].ref].list];
  // Dotted members go after the last member of their table; others at the end.
  if (position > list.size()) position = list.size();
  if (position == list.size() && table != values[inline_value].ref) {
    for (std::size_t i = list.size(); i-- > 0;) {
      if (within(entries[list[i]].table, table)) {
        position = i + 1;
        break;
      }
    }
  }
  if (list.empty()) {
    values[value].suffix = add(" ");
    values[inline_value].text = Span{};
  } else if (position == list.size()) {
    std::uint32_t last = entries[list.back()].value;
    values[value].suffix = values[last].suffix;
    values[last].suffix = Span{};
  } else {
    values[value].suffix = Span{};
  }
  EntryRec e;
  e.keys = range;
  e.value = value;
  e.table = table;
  e.inline_value = inline_value;
  auto id = static_cast<std::uint32_t>(entries.size());
  entries.push_back(e);
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(position), id);
}

std::uint32_t Impl::insert_section(std::size_t order_position, std::uint32_t table, bool array) {
  std::vector<std::string> path = path_of(table);
  SectionRec s;
  s.keys.first = static_cast<std::uint32_t>(keys.size());
  for (const std::string& name : path) keys.push_back(make_key(name, "", ""));
  s.keys.count = static_cast<std::uint32_t>(path.size());
  s.trailing = add(newline);
  s.table = table;
  s.array = array;
  bool something_before = false;
  for (std::size_t i = 0; i < order_position && !something_before; ++i) {
    something_before = order[i] != 0 || !sections[order[i]].entries.empty();
  }
  if (something_before) {
    std::uint32_t previous = order[order_position - 1];
    ensure_line_break_before(order_position - 1, previous, sections[previous].entries.size());
  }
  std::string leading;
  if (order_position == order.size()) {
    // Comments at the end of the document stay above the new table.
    leading = view(tail);
    tail = Span{};
    if (!leading.empty() && leading.back() != '\n') leading += newline;
  }
  bool blank_above = leading.size() >= 2 * newline.size() &&
                     std::string_view(leading).substr(leading.size() - 2 * newline.size()) == newline + newline;
  if ((something_before || !leading.empty()) && !blank_above) leading += newline;
  s.leading = add(leading);
  auto id = static_cast<std::uint32_t>(sections.size());
  sections.push_back(std::move(s));
  order.insert(order.begin() + static_cast<std::ptrdiff_t>(order_position), id);
  return id;
}

void Impl::give_header(std::uint32_t table) {
  std::size_t position = order.size();
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i] != 0 && within(sections[order[i]].table, table)) {
      position = i;
      break;
    }
  }
  std::uint32_t id = insert_section(position, table, false);
  tables[table].kind = TableKind::standard;
  tables[table].section = id;
}

void Impl::append_member(std::uint32_t table, std::string_view key, std::uint32_t value) {
  if (tables[table].kind == TableKind::implicit) give_header(table);
  const TableRec& t = tables[table];
  KeyRange range{static_cast<std::uint32_t>(keys.size()), 0};
  if (t.kind == TableKind::dotted) {
    for (std::uint32_t i = 0; i < t.prefix.count; ++i) keys.push_back(keys[t.prefix.first + i]);
    range.count = t.prefix.count;
  }
  keys.push_back(make_key(key, "", " "));
  ++range.count;
  if (t.kind == TableKind::inline_table) {
    append_inline(t.inline_value, table, range, value);
  } else if (t.kind == TableKind::dotted && t.section == none) {
    append_inline(t.inline_value, table, range, value);
  } else if (t.kind == TableKind::dotted) {
    const auto& list = sections[t.section].entries;
    std::size_t position = list.size();
    std::string_view indent;
    for (std::size_t i = list.size(); i-- > 0;) {
      if (within(entries[list[i]].table, table)) {
        position = i + 1;
        indent = indentation(view(entries[list[i]].leading));
        break;
      }
    }
    std::string copy(indent);
    append_line(t.section, position, table, range, value, copy);
  } else {
    const auto& list = sections[t.section].entries;
    std::string indent = list.empty() ? std::string() : std::string(indentation(view(entries[list.back()].leading)));
    append_line(t.section, list.size(), table, range, value, indent);
  }
  Span name = keys[range.first + range.count - 1].name;
  auto entry = static_cast<std::uint32_t>(entries.size() - 1);
  if (values[value].type == VType::inline_table) {
    std::uint32_t inner = values[value].ref;
    tables[inner].parent = table;
    tables[inner].name = name;
    tables[inner].depth = tables[table].depth + 1;
    add_member(table, Member{name, MKind::table, inner, entry});
  } else {
    add_member(table, Member{name, MKind::value, value, entry});
  }
}

void Impl::mark_removed(std::uint32_t table) {
  for (std::uint32_t t = 0; t < tables.size(); ++t) {
    if (!tables[t].removed && within(t, table)) tables[t].removed = true;
  }
}

std::size_t Impl::remove_entry(std::uint32_t entry) {
  const EntryRec e = entries[entry];
  if (e.section != none) {
    auto& list = sections[e.section].entries;
    auto at = std::find(list.begin(), list.end(), entry);
    if (at == list.end()) return list.size();
    auto position = static_cast<std::size_t>(at - list.begin());
    list.erase(at);
    std::string keep(comment_lines(view(e.leading)));
    if (!keep.empty()) {
      auto order_position = static_cast<std::size_t>(std::find(order.begin(), order.end(), e.section) - order.begin());
      prepend_to_next(order_position, e.section, position, keep);
    }
    return position;
  }
  auto& list = lists[tables[values[e.inline_value].ref].list];
  auto at = std::find(list.begin(), list.end(), entry);
  if (at == list.end()) return list.size();
  auto position = static_cast<std::size_t>(at - list.begin());
  if (list.size() == 1) {
    values[e.inline_value].text = Span{};
  } else if (position + 1 == list.size()) {
    values[entries[list[position - 1]].value].suffix = values[e.value].suffix;
  } else if (position == 0) {
    keys[entries[list[1]].keys.first].prefix = keys[e.keys.first].prefix;
  }
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(position));
  return position;
}

// Removes the text of a table that is not inline: its headers and everything
// below them, or for a dotted table its lines.
std::size_t Impl::remove_table_text(std::uint32_t table) {
  std::vector<std::uint32_t> kept;
  std::string carry;
  std::size_t first = order.size();
  for (std::uint32_t s : order) {
    if (s != 0 && within(sections[s].table, table)) {
      first = std::min(first, kept.size());
      carry += comment_lines(view(sections[s].leading));
      continue;
    }
    if (!carry.empty()) {
      std::string joined = carry + std::string(view(sections[s].leading));
      sections[s].leading = add(joined);
      carry.clear();
    }
    kept.push_back(s);
  }
  if (!carry.empty()) tail = add(carry + std::string(view(tail)));
  order = std::move(kept);
  const TableRec& t = tables[table];
  if (t.kind != TableKind::dotted) return first;
  std::vector<std::uint32_t> doomed;
  const auto& list = t.section != none ? sections[t.section].entries : lists[tables[values[t.inline_value].ref].list];
  for (std::uint32_t e : list) {
    if (within(entries[e].table, table)) doomed.push_back(e);
  }
  std::size_t position = static_cast<std::size_t>(-1);
  for (std::uint32_t e : doomed) position = std::min(position, remove_entry(e));
  return position;
}

// A dotted or implicit table whose last member went would vanish from the
// text; it stays as an empty table instead: `a.b = {}` where its last line
// was, or a header of its own.
void Impl::keep_empty_table(std::uint32_t table, std::size_t position) {
  TableRec& t = tables[table];
  if (table == 0 || !t.members.empty()) return;
  if (t.kind == TableKind::implicit) {
    std::uint32_t id = insert_section(std::min(position, order.size()), table, false);
    tables[table].kind = TableKind::standard;
    tables[table].section = id;
    return;
  }
  if (t.kind != TableKind::dotted) return;
  std::uint32_t v = make_value(VType::inline_table, "");
  values[v].ref = table;
  tables[table].list = new_list();
  KeyRange range{static_cast<std::uint32_t>(keys.size()), t.prefix.count};
  for (std::uint32_t i = 0; i < t.prefix.count; ++i) keys.push_back(keys[t.prefix.first + i]);
  keys.back().suffix = add(" ");
  std::uint32_t parent = t.parent;
  std::uint32_t section = t.section;
  std::uint32_t container = t.inline_value;
  t.kind = TableKind::inline_table;
  t.section = none;
  t.inline_value = v;
  t.prefix = KeyRange{};
  if (section != none) {
    std::size_t at = std::min(position, sections[section].entries.size());
    std::string indent;
    if (at > 0) indent = indentation(view(entries[sections[section].entries[at - 1]].leading));
    append_line(section, at, parent, range, v, indent);
  } else {
    append_inline(container, parent, range, v, position);
  }
  auto entry = static_cast<std::uint32_t>(entries.size() - 1);
  for (Member& m : tables[parent].members) {
    if (m.kind == MKind::table && m.id == table) m.entry = entry;
  }
}

Status Impl::remove(std::uint32_t table, std::string_view key, bool keep_table) {
  if (Status ok = check_table(table); !ok) return ok;
  std::uint32_t m = find(table, key);
  if (m == none) return {};
  const Member member = tables[table].members[m];
  std::size_t position = static_cast<std::size_t>(-1);
  switch (member.kind) {
    case MKind::value:
      position = remove_entry(member.entry);
      break;
    case MKind::table:
      if (tables[member.id].kind == TableKind::inline_table) {
        position = remove_entry(member.entry);
      } else {
        position = remove_table_text(member.id);
      }
      mark_removed(member.id);
      break;
    case MKind::array_of_tables:
      for (std::uint32_t element : aots[member.id].tables) {
        position = std::min(position, remove_table_text(element));
        mark_removed(element);
      }
      break;
  }
  erase_member(table, m);
  if (keep_table) keep_empty_table(table, position);
  return {};
}

Status Impl::set_value(std::uint32_t table, std::string_view key, std::uint32_t value) {
  if (Status ok = check_table(table); !ok) return ok;
  if (!valid_utf8(key)) return Status::failure("the key is not valid UTF-8");
  std::uint32_t m = find(table, key);
  if (m != none) {
    const Member member = tables[table].members[m];
    bool in_place = member.kind == MKind::value ||
                    (member.kind == MKind::table && tables[member.id].kind == TableKind::inline_table);
    if (in_place) {
      EntryRec& e = entries[member.entry];
      values[value].prefix = values[e.value].prefix;
      values[value].suffix = values[e.value].suffix;
      e.value = value;
      if (member.kind == MKind::table) mark_removed(member.id);
      tables[table].members[m].kind = MKind::value;
      tables[table].members[m].id = value;
      return {};
    }
    if (Status ok = remove(table, key, false); !ok) return ok;
  }
  append_member(table, key, value);
  return {};
}

Result<Table> Impl::ensure_table(std::uint32_t table, std::string_view key, bool want_inline) {
  if (Status ok = check_table(table); !ok) return Result<Table>::failure(ok.error());
  if (!valid_utf8(key)) return Result<Table>::failure("the key is not valid UTF-8");
  std::uint32_t m = find(table, key);
  if (m != none) {
    const Member& member = tables[table].members[m];
    if (member.kind == MKind::table) return Table(this, member.id);
    Kind kind = member.kind == MKind::array_of_tables ? Kind::array_of_tables : node_for_member(member).kind();
    return Result<Table>::failure("key " + quoted(key) + " holds " + describe(kind) + ", not a table");
  }
  if (tables[table].depth + 1 > max_depth) return Result<Table>::failure("tables would nest too deeply");
  const TableRec& parent = tables[table];
  bool inline_parent =
      parent.kind == TableKind::inline_table || (parent.kind == TableKind::dotted && parent.section == none);
  if (want_inline || inline_parent) {
    std::uint32_t v = make_value(VType::inline_table, "");
    std::uint32_t list = new_list();
    std::uint32_t inner = new_table(TableKind::inline_table, table, Span{});
    tables[inner].inline_value = v;
    values[v].ref = inner;
    tables[inner].list = list;
    append_member(table, key, v);
    return Table(this, inner);
  }
  std::uint32_t anchor = table;
  while (tables[anchor].kind == TableKind::dotted) anchor = tables[anchor].parent;
  std::size_t position = order.size();
  if (anchor != 0) {
    for (std::size_t i = order.size(); i-- > 0;) {
      if (order[i] != 0 && within(sections[order[i]].table, anchor)) {
        position = i + 1;
        break;
      }
    }
  }
  std::uint32_t created = new_table(TableKind::standard, table, add(key));
  tables[created].section = insert_section(position, created, false);
  add_member(table, Member{tables[created].name, MKind::table, created, none});
  return Table(this, created);
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Public interface

using detail::Impl;
using detail::VType;

Kind Node::kind() const { return kind_; }

std::string_view Node::as_string() const {
  return kind_ == Kind::string ? impl_->view(impl_->values[id_].text) : std::string_view();
}

std::int64_t Node::as_integer() const { return kind_ == Kind::integer ? impl_->values[id_].scalar.integer : 0; }

double Node::as_float() const { return kind_ == Kind::floating ? impl_->values[id_].scalar.floating : 0.0; }

bool Node::as_boolean() const { return kind_ == Kind::boolean && impl_->values[id_].scalar.boolean; }

std::string Node::raw() const {
  std::string out;
  if (kind_ == Kind::array_of_tables) return out;
  std::uint32_t value = id_;
  if (kind_ == Kind::table) {
    value = impl_->tables[id_].kind == TableKind::inline_table ? impl_->tables[id_].inline_value : detail::none;
    if (value == detail::none) return out;
  }
  impl_->print_value(out, value);
  // Without the white space and comments around the value.
  const detail::ValueRec& v = impl_->values[value];
  return out.substr(v.prefix.len, out.size() - v.prefix.len - v.suffix.len);
}

std::size_t Node::size() const {
  if (kind_ == Kind::array) return impl_->lists[impl_->values[id_].ref].size();
  if (kind_ == Kind::array_of_tables) return impl_->aots[id_].tables.size();
  return 0;
}

Node Node::at(std::size_t index) const {
  if (kind_ == Kind::array_of_tables) return Node(impl_, Kind::table, impl_->aots[id_].tables.at(index));
  return impl_->node_for_value(impl_->lists[impl_->values[id_].ref].at(index));
}

Table Node::as_table() const { return Table(impl_, id_); }

TableKind Table::kind() const { return impl_->tables[id_].kind; }

std::vector<std::string> Table::keys() const {
  std::vector<std::string> out;
  for (const auto& m : impl_->tables[id_].members) out.emplace_back(impl_->view(m.name));
  return out;
}

bool Table::contains(std::string_view key) const { return impl_->find(id_, key) != detail::none; }

std::optional<Node> Table::get(std::string_view key) const {
  std::uint32_t m = impl_->find(id_, key);
  if (m == detail::none) return std::nullopt;
  return impl_->node_for_member(impl_->tables[id_].members[m]);
}

std::optional<Table> Table::find_table(std::string_view key) const {
  std::uint32_t m = impl_->find(id_, key);
  if (m == detail::none) return std::nullopt;
  const auto& member = impl_->tables[id_].members[m];
  if (member.kind != detail::MKind::table) return std::nullopt;
  return Table(impl_, member.id);
}

Status Table::set_string(std::string_view key, std::string_view value) {
  if (!detail::valid_utf8(value)) return Status::failure("the text is not valid UTF-8");
  if (Status ok = impl_->check_table(id_); !ok) return ok;
  std::uint32_t v = impl_->make_value(VType::string, detail::quote_string(value));
  impl_->values[v].text = impl_->add(value);
  return impl_->set_value(id_, key, v);
}

Status Table::set_integer(std::string_view key, std::int64_t value) {
  if (Status ok = impl_->check_table(id_); !ok) return ok;
  std::uint32_t v = impl_->make_value(VType::integer, std::to_string(value));
  impl_->values[v].scalar.integer = value;
  return impl_->set_value(id_, key, v);
}

Status Table::set_boolean(std::string_view key, bool value) {
  if (Status ok = impl_->check_table(id_); !ok) return ok;
  std::uint32_t v = impl_->make_value(VType::boolean, value ? "true" : "false");
  impl_->values[v].scalar.boolean = value;
  return impl_->set_value(id_, key, v);
}

Status Table::remove(std::string_view key) { return impl_->remove(id_, key, true); }

Result<Table> Table::ensure_table(std::string_view key) { return impl_->ensure_table(id_, key, false); }

Result<Table> Table::ensure_inline_table(std::string_view key) { return impl_->ensure_table(id_, key, true); }

Document::Document() : impl_(std::make_unique<Impl>()) {}
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

Result<Document> Document::parse(std::string_view text) { return parse(std::string(text)); }

Result<Document> Document::parse(std::string&& text) { return parse(std::move(text), ErrorDetail::names); }

Result<Document> Document::parse(std::string&& text, ErrorDetail errors) {
  Document doc;
  doc.impl_->source = std::move(text);
  std::string error = detail::parse_into(*doc.impl_, errors == ErrorDetail::names);
  if (!error.empty()) return Result<Document>::failure(std::move(error));
  return doc;
}

Table Document::root() const { return Table(impl_.get(), 0); }

std::string Document::print() const { return impl_->print(); }

}  // namespace velmar::toml
