// Masking by structure: the file is read as its format (TOML with the
// editor's reader, JSON with a strict reader that keeps positions), into one
// small tree of where each value stands, and the tree is walked once.
//
// Under a member named like a secret everything is masked, whatever its type
// (strings, numbers, dates, every item of the arrays and tables below it;
// true, false and null stay, and so does a number under a name that counts
// something). In a table that names a secret by a pair ("name":
// "OPENAI_API_KEY", "value": "…") the value is masked. In a list, the item
// after a secret option ("--api-key") is masked. Every other string is
// masked where it shows a secret by its shape.

#include <algorithm>
#include <optional>
#include <utility>

#include "native/toml/toml.hpp"
#include "native/toolconfig/mask.hpp"
#include "native/toolconfig/mask_internal.hpp"

namespace velmar::toolconfig::masking {

namespace {

struct Item {
  enum class Type { string, number, literal, other_scalar, array, object };
  Type type = Type::literal;
  Range raw;                                                 // scalars: the literal as written
  Range content;                                             // strings: between the quotes
  std::string decoded;                                       // strings: the decoded text
  std::vector<std::pair<std::string, std::size_t>> members;  // objects
  std::vector<std::size_t> items;                            // arrays
};

using Tree = std::vector<Item>;

// Whether a table names a secret by a pair: a name member whose text is
// named like a secret (an environment variable, a header).
bool names_a_secret(const Tree& tree, const Item& object) {
  return std::ranges::any_of(object.members, [&tree](const auto& member) {
    const Item& item = tree[member.second];
    return item.type == Item::Type::string && is_pair_name_member(member.first) && is_secret_name(item.decoded);
  });
}

class Walker {
 public:
  Walker(std::string_view text, const Tree& tree, Ranges& out) : text_(text), tree_(tree), out_(out) {}

  // Iterative, so that a deep file cannot exhaust the stack.
  void walk(std::size_t root) {
    struct Step {
      std::size_t index;
      bool secret;
      std::string_view name;
    };
    std::vector<Step> stack{{root, false, {}}};
    while (!stack.empty()) {
      const Step step = stack.back();
      stack.pop_back();
      const Item& item = tree_[step.index];
      switch (item.type) {
        case Item::Type::string:
          string_value(text_, item.content, item.decoded, step.secret, out_);
          break;
        case Item::Type::number:
          if (step.secret && !is_count_name(step.name)) out_.push_back(item.raw);
          break;
        case Item::Type::other_scalar:
          if (step.secret) out_.push_back(item.raw);
          break;
        case Item::Type::literal:
          break;
        case Item::Type::array: {
          bool after_option = false;
          for (std::size_t child : item.items) {
            stack.push_back({child, step.secret || after_option, step.name});
            const Item& c = tree_[child];
            after_option = c.type == Item::Type::string && is_secret_option(c.decoded);
          }
          break;
        }
        case Item::Type::object: {
          const bool pair = names_a_secret(tree_, item);
          for (const auto& [name, child] : item.members) {
            const bool secret = step.secret || is_secret_name(name) || (pair && is_pair_value_member(name));
            stack.push_back({child, secret, name});
          }
          break;
        }
      }
    }
  }

 private:
  std::string_view text_;
  const Tree& tree_;
  Ranges& out_;
};

// ---- TOML

// The walk recurses once per level of the document, which the TOML reader
// has already bounded.
class TomlTree {
 public:
  TomlTree(std::string_view text, Tree& tree) : text_(text), tree_(tree) {}

  std::size_t table(const toml::Table& table) {  // NOLINT(misc-no-recursion): bounded by the reader
    const std::size_t index = add(Item::Type::object);
    for (std::string& key : table.keys()) {
      auto node = table.get(key);
      if (!node) continue;
      const std::size_t child = value(*node);
      tree_[index].members.emplace_back(std::move(key), child);
    }
    return index;
  }

 private:
  std::size_t add(Item::Type type) {
    tree_.push_back(Item{});
    tree_.back().type = type;
    return tree_.size() - 1;
  }

  std::size_t value(const toml::Node& node) {  // NOLINT(misc-no-recursion): bounded by the reader
    switch (node.kind()) {
      case toml::Kind::table:
        return table(node.as_table());
      case toml::Kind::array:
      case toml::Kind::array_of_tables: {
        const std::size_t index = add(Item::Type::array);
        for (std::size_t i = 0; i < node.size(); ++i) {
          const std::size_t child = value(node.at(i));
          tree_[index].items.push_back(child);
        }
        return index;
      }
      case toml::Kind::string:
        return string(node);
      case toml::Kind::integer:
      case toml::Kind::floating:
        return scalar(node, Item::Type::number);
      case toml::Kind::boolean:
        return scalar(node, Item::Type::literal);
      case toml::Kind::offset_datetime:
      case toml::Kind::local_datetime:
      case toml::Kind::local_date:
      case toml::Kind::local_time:
        break;
    }
    return scalar(node, Item::Type::other_scalar);
  }

  std::size_t scalar(const toml::Node& node, Item::Type type) {
    const std::size_t index = add(type);
    if (auto range = node.source_range()) tree_[index].raw = {range->first, range->second};
    return index;
  }

  std::size_t string(const toml::Node& node) {
    const std::size_t index = scalar(node, Item::Type::string);
    Item& item = tree_[index];
    const Range raw = item.raw;
    const std::string_view written = text_.substr(raw.begin, raw.end - raw.begin);
    const std::size_t quotes =
        written.size() >= 6 && (written.starts_with(R"(""")") || written.starts_with("'''")) ? 3 : 1;
    if (written.size() >= 2 * quotes) item.content = {raw.begin + quotes, raw.end - quotes};
    item.decoded = node.as_string();
    // A multi-line string's first line break is not part of its text.
    if (quotes == 3 && item.content.begin < item.content.end && text_[item.content.begin] == '\n') {
      ++item.content.begin;
    } else if (quotes == 3 && text_.substr(item.content.begin, 2) == "\r\n") {
      item.content.begin += 2;
    }
    return index;
  }

  std::string_view text_;
  Tree& tree_;
};

// ---- JSON

// A strict JSON reader that keeps where each value stands.
class JsonTree {
 public:
  JsonTree(std::string_view text, Tree& tree) : t_(text), tree_(tree) {}

  std::optional<std::size_t> document() {
    skip_space();
    auto root = value(0);
    skip_space();
    if (!root || i_ != t_.size()) return std::nullopt;
    return root;
  }

 private:
  std::size_t add(Item::Type type, std::size_t begin) {
    tree_.push_back(Item{});
    tree_.back().type = type;
    tree_.back().raw = {begin, begin};
    return tree_.size() - 1;
  }

  void skip_space() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
  }

  bool eat(char c) {
    if (i_ < t_.size() && t_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }

  // NOLINTNEXTLINE(misc-no-recursion): at most kMaxJsonDepth levels
  std::optional<std::size_t> value(std::size_t depth) {
    if (depth > kMaxJsonDepth || i_ >= t_.size()) return std::nullopt;
    const char c = t_[i_];
    if (c == '{') return object(depth);
    if (c == '[') return array(depth);
    if (c == '"') {
      const std::size_t begin = i_;
      auto content = string();
      if (!content) return std::nullopt;
      const std::size_t index = add(Item::Type::string, begin);
      tree_[index].raw.end = i_;
      tree_[index].content = *content;
      tree_[index].decoded = decode_escapes(t_.substr(content->begin, content->end - content->begin));
      return index;
    }
    for (std::string_view word : {std::string_view("true"), std::string_view("false"), std::string_view("null")}) {
      if (t_.compare(i_, word.size(), word) == 0) {
        const std::size_t index = add(Item::Type::literal, i_);
        i_ += word.size();
        tree_[index].raw.end = i_;
        return index;
      }
    }
    return number();
  }

  // The content range of the string at the cursor; the cursor moves past it.
  std::optional<Range> string() {
    if (!eat('"')) return std::nullopt;
    const std::size_t begin = i_;
    while (i_ < t_.size() && t_[i_] != '"') {
      const auto byte = static_cast<unsigned char>(t_[i_]);
      if (byte < 0x20) return std::nullopt;
      if (t_[i_] == '\\') {
        if (++i_ >= t_.size()) return std::nullopt;
        const char e = t_[i_];
        if (e == 'u') {
          for (int k = 1; k <= 4; ++k) {
            const std::size_t at = i_ + static_cast<std::size_t>(k);
            const char h = at < t_.size() ? t_[at] : '\0';
            const bool hex = (h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F');
            if (!hex) return std::nullopt;
          }
          i_ += 4;
        } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't') {
          return std::nullopt;
        }
      }
      ++i_;
    }
    if (i_ >= t_.size()) return std::nullopt;
    const Range content{begin, i_};
    ++i_;
    return content;
  }

  std::optional<std::size_t> number() {
    const std::size_t begin = i_;
    auto digits = [this] {
      const std::size_t from = i_;
      while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
      return i_ > from;
    };
    eat('-');
    if (eat('0')) {
      // no further integer digits after a leading zero
    } else if (!digits()) {
      return std::nullopt;
    }
    if (eat('.') && !digits()) return std::nullopt;
    if (i_ < t_.size() && (t_[i_] == 'e' || t_[i_] == 'E')) {
      ++i_;
      if (!eat('+')) eat('-');
      if (!digits()) return std::nullopt;
    }
    const std::size_t index = add(Item::Type::number, begin);
    tree_[index].raw.end = i_;
    return index;
  }

  // NOLINTNEXTLINE(misc-no-recursion): at most kMaxJsonDepth levels
  std::optional<std::size_t> array(std::size_t depth) {
    const std::size_t index = add(Item::Type::array, i_);
    ++i_;
    skip_space();
    if (eat(']')) return index;
    while (true) {
      skip_space();
      auto child = value(depth + 1);
      if (!child) return std::nullopt;
      tree_[index].items.push_back(*child);
      skip_space();
      if (eat(']')) return index;
      if (!eat(',')) return std::nullopt;
    }
  }

  // NOLINTNEXTLINE(misc-no-recursion): at most kMaxJsonDepth levels
  std::optional<std::size_t> object(std::size_t depth) {
    const std::size_t index = add(Item::Type::object, i_);
    ++i_;
    skip_space();
    if (eat('}')) return index;
    while (true) {
      skip_space();
      auto name = string();
      if (!name) return std::nullopt;
      skip_space();
      if (!eat(':')) return std::nullopt;
      skip_space();
      auto child = value(depth + 1);
      if (!child) return std::nullopt;
      tree_[index].members.emplace_back(decode_escapes(t_.substr(name->begin, name->end - name->begin)), *child);
      skip_space();
      if (eat('}')) return index;
      if (!eat(',')) return std::nullopt;
    }
  }

  std::string_view t_;
  Tree& tree_;
  std::size_t i_ = 0;
};

}  // namespace

bool toml_ranges(std::string_view text, Ranges& out) {
  auto document = toml::Document::parse(std::string(text), toml::ErrorDetail::position_only);
  if (!document) return false;
  Tree tree;
  TomlTree reader(text, tree);
  const std::size_t root = reader.table(document->root());
  Walker(text, tree, out).walk(root);
  return true;
}

bool json_ranges(std::string_view text, Ranges& out) {
  Tree tree;
  JsonTree reader(text, tree);
  auto root = reader.document();
  if (!root) return false;
  Walker(text, tree, out).walk(*root);
  return true;
}

}  // namespace velmar::toolconfig::masking
