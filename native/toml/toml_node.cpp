// Views of the document model and the public Node, Table and Document.

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "native/toml/model.hpp"
#include "native/toml/toml.hpp"

namespace velmar::toml {
namespace detail {
namespace {

// Inline tables are reported as plain tables, so callers see one kind however the table is
// written.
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

}  // namespace

// ---------------------------------------------------------------------------
// Views

Node Impl::node_for_value(std::uint32_t value) {
  const ValueRec& v = values[value];
  // A node's id depends on its kind: it indexes tables for a table, aots for an array of tables
  // and values for the rest. An inline table therefore passes its ref and not the value's own id.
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

}  // namespace detail

// ---------------------------------------------------------------------------
// Public interface

using detail::Impl;
using detail::VType;

Kind Node::kind() const { return kind_; }

std::string_view Node::as_string() const {
  // A node of another kind gives an empty view, which looks the same as an empty string, so check
  // kind() where that matters. The view points into the document's text and must not outlive it.
  return kind_ == Kind::string ? impl_->view(impl_->values[id_].text) : std::string_view();
}

// Zero is returned for other kinds, floats included, without any conversion.
std::int64_t Node::as_integer() const { return kind_ == Kind::integer ? impl_->values[id_].scalar.integer : 0; }

double Node::as_float() const { return kind_ == Kind::floating ? impl_->values[id_].scalar.floating : 0.0; }

bool Node::as_boolean() const { return kind_ == Kind::boolean && impl_->values[id_].scalar.boolean; }

std::string Node::raw() const {
  std::string out;
  if (kind_ == Kind::array_of_tables) return out;
  std::uint32_t value = id_;
  if (kind_ == Kind::table) {
    // Only an inline table is written as one value. Tables made by headers or dotted keys have no
    // single text, so the result is empty.
    value = impl_->tables[id_].kind == TableKind::inline_table ? impl_->tables[id_].inline_value : detail::none;
    if (value == detail::none) return out;
  }
  impl_->print_value(out, value);
  // Without the white space and comments around the value.
  const detail::ValueRec& v = impl_->values[value];
  // The printed value starts with its prefix and ends with its suffix. With one space before 80
  // and two after, out has 5 characters and substr(1, 2) leaves 80.
  return out.substr(v.prefix.len, out.size() - v.prefix.len - v.suffix.len);
}

std::string Node::literal() const {  // NOLINT(misc-no-recursion): nests at most max_depth deep
  // Headers cannot be quoted as one value, so the elements are put together in inline form, such
  // as `[{ x = 1 }, { x = 2 }]`.
  if (kind_ == Kind::array_of_tables) {
    std::string out = "[";
    for (std::size_t i = 0; i < size(); ++i) {
      if (i > 0) out += ", ";
      out += at(i).literal();
    }
    return out + "]";
  }
  if (kind_ == Kind::table && impl_->tables[id_].kind != TableKind::inline_table) {
    const Table table = as_table();
    std::string out = "{";
    bool first = true;
    // Builds `{ a = 1, b = 2 }` in member order, or `{}` for an empty table. The keys come from
    // the table itself, so get finds each of them.
    for (const std::string& key : table.keys()) {
      out += first ? " " : ", ";
      first = false;
      out += detail::quote_key(key) + " = " + table.get(key)->literal();
    }
    return out + (first ? "}" : " }");
  }
  // What has a text of its own is returned as written, with its original spelling and inner
  // spacing.
  return raw();
}

std::optional<std::pair<std::size_t, std::size_t>> Node::source_range() const {
  // For a table or an array of tables id_ is no value index, so these must be turned away before
  // values is read.
  if (kind_ == Kind::array || kind_ == Kind::table || kind_ == Kind::array_of_tables) return std::nullopt;
  const detail::Span raw = impl_->values[id_].raw;
  // Text added by edits is marked with extra_bit and has no place in the source. Other offsets
  // give a half-open range: offset 6 and length 2 yield 6 and 8.
  if ((raw.off & detail::extra_bit) != 0) return std::nullopt;
  return std::pair<std::size_t, std::size_t>{raw.off, std::size_t{raw.off} + raw.len};
}

// Tables and scalars give 0, so this does not count a table's keys.
std::size_t Node::size() const {
  if (kind_ == Kind::array) return impl_->lists[impl_->values[id_].ref].size();
  if (kind_ == Kind::array_of_tables) return impl_->aots[id_].tables.size();
  return 0;
}

// Meant for the two array kinds, as for others ref does not name a list. The index is checked by
// the container's at.
Node Node::at(std::size_t index) const {
  if (kind_ == Kind::array_of_tables) return Node(impl_, Kind::table, impl_->aots[id_].tables.at(index));
  return impl_->node_for_value(impl_->lists[impl_->values[id_].ref].at(index));
}

// The id is taken as a table index without a check, so the node must be of kind table.
Table Node::as_table() const { return Table(impl_, id_); }

TableKind Table::kind() const { return impl_->tables[id_].kind; }

std::vector<std::string> Table::keys() const {
  // The names are copied, so the list stays usable while the table is edited.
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
  // Tables of every form are found, inline and implicit ones too, but an array of tables is not.
  // Unlike ensure_table, this creates nothing.
  if (member.kind != detail::MKind::table) return std::nullopt;
  return Table(impl_, member.id);
}

Status Table::set_string(std::string_view key, std::string_view value) {
  // Both checks run before make_value, so a bad text or a stale table adds no record. The key is
  // checked later, in set_value.
  if (!detail::valid_utf8(value)) return fail("the text is not valid UTF-8");
  if (Status ok = impl_->check_table(id_); !ok) return ok;
  std::uint32_t v = impl_->make_value(VType::string, detail::quote_string(value));
  // The value keeps two texts: the quoted one that is printed and the plain one that as_string
  // returns.
  impl_->values[v].text = impl_->add(value);
  return impl_->set_value(id_, key, v);
}

Status Table::set_integer(std::string_view key, std::int64_t value) {
  if (Status ok = impl_->check_table(id_); !ok) return ok;
  std::uint32_t v = impl_->make_value(VType::integer, std::to_string(value));
  // as_integer reads the scalar and printing uses the raw text, so both must be set to the same
  // number.
  impl_->values[v].scalar.integer = value;
  return impl_->set_value(id_, key, v);
}

Status Table::set_boolean(std::string_view key, bool value) {
  if (Status ok = impl_->check_table(id_); !ok) return ok;
  std::uint32_t v = impl_->make_value(VType::boolean, value ? "true" : "false");
  impl_->values[v].scalar.boolean = value;
  return impl_->set_value(id_, key, v);
}

// The last argument keeps the table itself when its last member goes, so this handle stays valid.
Status Table::remove(std::string_view key) { return impl_->remove(id_, key, true); }

Status Table::remove_header() { return impl_->remove_header(id_); }

Result<Table> Table::ensure_table(std::string_view key) { return impl_->ensure_table(id_, key, false); }

// The inline form matters only when the table is created; one that exists keeps its form.
Result<Table> Table::ensure_inline_table(std::string_view key) { return impl_->ensure_table(id_, key, true); }

// Node and Table hold a plain pointer to the Impl. It lives on the heap, so moving the Document
// leaves them valid, while destroying it does not.
Document::Document() : impl_(std::make_unique<Impl>()) {}
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

Result<Document> Document::parse(std::string_view text) { return parse(std::string(text)); }

Result<Document> Document::parse(std::string&& text) { return parse(std::move(text), ErrorDetail::names); }

Result<Document> Document::parse(std::string&& text, ErrorDetail errors) {
  Document doc;
  // The source has to be in place before parsing, because the model refers to it by offsets.
  doc.impl_->source = std::move(text);
  std::string error = detail::parse_into(*doc.impl_, errors == ErrorDetail::names);
  // An empty error means success. On failure the half-built document is dropped with doc.
  if (!error.empty()) return fail(std::move(error));
  return doc;
}

// Table 0 is the root, which is why the editing code treats that index apart.
Table Document::root() const { return Table(impl_.get(), 0); }

std::string Document::print() const { return impl_->print(); }

}  // namespace velmar::toml
