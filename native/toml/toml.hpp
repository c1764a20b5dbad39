#pragma once
// A format-preserving TOML 1.0.0 reader and editor.
//
// `Document::parse` reads a whole document and validates it fully. The
// document keeps every byte of the input: keys and values keep their text as
// written, and the white space, comments and blank lines around them are kept
// with the item they precede or follow. `Document::print` gives back the input
// byte for byte until something is edited; edits touch only the items they
// name, and new items are written in a tidy default style:
//
//     key = "value"
//     [table.header]
//     inline = { a = "x", b = "y" }
//
// Errors are values (velmar's `Result` and `Status`); nothing here throws to
// the caller or ends the process.
//
// Edit semantics (all edits go through `Table`):
//
// * Keys are single keys: `set_string("grok-4.6", ...)` makes the one key
//   "grok-4.6" (written quoted), never the path grok → 4 → 6. A key is
//   written bare when it consists only of A-Z a-z 0-9 _ -, otherwise as a
//   basic string with the needed escapes.
// * `set_string`, `set_integer`, `set_boolean`: when the key holds a value or
//   an inline table, only that value's text is replaced; the key keeps its
//   place, its spelling and the comments and spacing around it. When the key
//   holds a table written in some other way (a `[header]` table, a table made
//   of dotted keys, an array of tables), that table is removed (see `remove`)
//   and the key is added as a new one. A new key is appended after the
//   table's last key, in the table's own style:
//     - a standard table, an array-of-tables element or the root: a new line
//       `key = value` after the table's last line (the root's keys always stay
//       before the first table header);
//     - a table made of dotted keys (`a.b.c = 1`): a new line `a.b.key = value`
//       after the last line that belongs to it;
//     - an inline table: `key = value` after its last member;
//     - an implicit table (one that exists only because of a deeper header
//       such as `[a.b]`): it first gets its own header `[a]`, placed just
//       before the first header below it.
//   New lines use the document's own line ending (CRLF when the first line
//   break of the input was CRLF) and the indentation of the table's last
//   line.
// * New strings are written as basic strings; `"`, `\` and every control
//   character are escaped, other characters are written as UTF-8.
// * `remove` deletes the key with its value: for a key on its own line, that
//   line including a comment at its end; comment lines above it stay. Inside
//   an inline table the member and its comma go. A table written with
//   headers goes with all its headers, keys and sub-tables; dotted-key tables
//   go with all their lines. The table that held the key stays, even when it
//   is left empty: an emptied dotted-key table is written `a.b = {}` where its
//   last line was, and an emptied implicit table gets its own header.
// * `ensure_table` returns the table or inline table under a key, and creates
//   it when the key is absent: under an inline table as an inline table,
//   elsewhere as a standard table with its own header line, placed after the
//   last header that belongs to the parent table (at the end of the document
//   for a top-level table; comments at the end of the document stay above
//   it). `ensure_inline_table` returns an existing table of any kind the same
//   way, and creates a missing one as an inline table `key = {}` (a line in
//   the parent, or a member of an inline parent).
// * `remove_header` takes away the `[header]` line of a standard table under
//   which no key stands (its members, if any, are tables with headers of
//   their own, as `[a.b]` below `[a]`): the table stays as an implicit table
//   of those headers, or goes when it has no members, with the implicit
//   tables that stood only for it. The comment lines above the header stay;
//   a comment after it on its line goes with it. Refused for any other
//   table.
// * An edit that would not give valid TOML is refused with an error and
//   changes nothing: a key holding a value or an array of tables cannot be
//   used as a table, text that is not valid UTF-8 cannot be written, and a
//   `Table` whose table has been removed can no longer be edited.
//
// Reading: `Table::get` gives a read-only `Node`; its accessors for another
// kind than the node's give an empty or zero value. Strings are decoded
// (escapes resolved; line breaks inside multi-line strings read as LF).
//
// `Table` handles refer into their `Document` and stay valid while the
// document lives (moving the document keeps them valid) and the table is not
// removed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "native/support/result.hpp"

namespace velmar::toml {

// How a table came to be.
enum class TableKind {
  root,           // the document itself
  standard,       // [a.b]
  implicit,       // a in [a.b] when [a] itself is never written
  dotted,         // a in a.b = 1
  inline_table,   // a = { ... }
  array_element,  // one [[a]] element
};

enum class Kind {
  string,
  integer,
  floating,
  boolean,
  offset_datetime,  // 1979-05-27T07:32:00Z
  local_datetime,   // 1979-05-27T07:32:00
  local_date,       // 1979-05-27
  local_time,       // 07:32:00
  array,
  table,            // any table kind, inline tables included
  array_of_tables,  // [[a]]
};

namespace detail {
struct Impl;
}

class Table;

// A read-only view of one value of a document, valid like a `Table` handle.
class Node {
 public:
  [[nodiscard]] Kind kind() const;
  // The decoded text of a string.
  [[nodiscard]] std::string_view as_string() const;
  [[nodiscard]] std::int64_t as_integer() const;
  [[nodiscard]] double as_float() const;
  [[nodiscard]] bool as_boolean() const;
  // The value as written in the document (scalars: the whole literal).
  [[nodiscard]] std::string raw() const;
  // The value as a literal that may stand after `key = ` anywhere in a
  // document: as written for a value written inline; a table written with
  // headers or dotted keys as an inline table, an array of tables as an
  // array of inline tables (their comments left out).
  [[nodiscard]] std::string literal() const;
  // Where a scalar stands in the parsed input: the byte offsets [first,
  // second) of its literal as written (a string with its quotes). Nothing for
  // arrays and tables, and for a value an edit made.
  [[nodiscard]] std::optional<std::pair<std::size_t, std::size_t>> source_range() const;
  // Arrays and arrays of tables: the number of elements and one element.
  [[nodiscard]] std::size_t size() const;
  [[nodiscard]] Node at(std::size_t index) const;
  // Tables (every table kind).
  [[nodiscard]] Table as_table() const;

 private:
  friend class Table;
  friend struct detail::Impl;
  Node(detail::Impl* impl, Kind kind, std::uint32_t id) : impl_(impl), kind_(kind), id_(id) {}
  detail::Impl* impl_;
  Kind kind_;
  std::uint32_t id_;  // value, table or array-of-tables id, by kind
};

// A handle to one table of a document (see the edit semantics above).
class Table {
 public:
  [[nodiscard]] TableKind kind() const;
  // Keys in document order.
  [[nodiscard]] std::vector<std::string> keys() const;
  [[nodiscard]] bool contains(std::string_view key) const;
  [[nodiscard]] std::optional<Node> get(std::string_view key) const;
  // The table or inline table under `key`, if that is what the key holds.
  [[nodiscard]] std::optional<Table> find_table(std::string_view key) const;

  Status set_string(std::string_view key, std::string_view value);
  Status set_integer(std::string_view key, std::int64_t value);
  Status set_boolean(std::string_view key, bool value);
  // Removing an absent key succeeds and changes nothing.
  Status remove(std::string_view key);
  Status remove_header();
  Result<Table> ensure_table(std::string_view key);
  Result<Table> ensure_inline_table(std::string_view key);

  friend bool operator==(const Table& a, const Table& b) { return a.impl_ == b.impl_ && a.id_ == b.id_; }

 private:
  friend class Document;
  friend class Node;
  friend struct detail::Impl;
  Table(detail::Impl* impl, std::uint32_t id) : impl_(impl), id_(id) {}
  detail::Impl* impl_;
  std::uint32_t id_;
};

// How much a parse error says: `names` quotes the key or table name it is
// about ("line 2, column 1: key \"a\" is defined more than once");
// `position_only` gives the position and the reason alone ("line 2, column 1:
// key is defined more than once").
enum class ErrorDetail { names, position_only };

class Document {
 public:
  // An empty document.
  Document();
  ~Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Reads a whole document (bytes; a UTF-8 byte order mark is kept). The
  // error text reads "line L, column C: description" (both counted from 1,
  // columns in characters).
  static Result<Document> parse(std::string_view text);
  // The same, keeping `text` itself instead of a copy of it.
  static Result<Document> parse(std::string&& text);
  // The same, with the error text's detail chosen: `position_only` never
  // repeats any of the document's text (no key names), for documents that
  // may hold secrets.
  static Result<Document> parse(std::string&& text, ErrorDetail errors);
  static Result<Document> parse(const char* text) { return parse(std::string_view(text)); }

  [[nodiscard]] Table root() const;
  [[nodiscard]] std::string print() const;

 private:
  std::unique_ptr<detail::Impl> impl_;
};

// Arrays, inline tables and table paths nest at most this deep.
inline constexpr std::size_t max_depth = 128;

}  // namespace velmar::toml
