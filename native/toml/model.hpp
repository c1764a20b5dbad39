#pragma once
// The document model behind toml.hpp. Internal to the library.
//
// Nodes live in deques: they grow without moving what is there, so memory
// stays close to what the document needs.
//
// Text lives in two buffers: the input (never changed after parsing) and an
// append-only buffer for text made by the parser (decoded strings) and by
// edits. Nodes refer to text by `Span` and to each other by index, so the
// pools can grow without invalidating anything.
//
// Physical layout, in print order: the byte order mark, the root section's
// lines, every other section (header line, then its lines) in `order`, and
// the tail (comments and blank lines after the last item). A line is
//   leading · key path · "=" · value · trailing
// where `leading` holds the blank lines, comment lines and indentation before
// the key, and `trailing` the comment and line break after the value. Each
// key part and value carries the white space around it.
//
// Logical layout: tables with their members in document order. Each table
// knows its kind and where its text is (its own section, or for a dotted
// table the section or inline table holding its lines).

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "native/toml/toml.hpp"

namespace velmar::toml::detail {

inline constexpr std::uint32_t none = 0xFFFFFFFFU;
inline constexpr std::uint32_t extra_bit = 0x80000000U;

struct Span {
  std::uint32_t off = 0;  // with extra_bit set: an offset into Impl::extra
  std::uint32_t len = 0;
};

struct KeyPart {
  Span prefix;  // white space before the key
  Span raw;     // as written: bare, "basic" or 'literal'
  Span name;    // decoded
  Span suffix;  // white space after the key
};

struct KeyRange {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

enum class VType : std::uint8_t {
  string,
  integer,
  floating,
  boolean,
  offset_datetime,
  local_datetime,
  local_date,
  local_time,
  array,
  inline_table,
};

struct ValueRec {
  union {
    std::int64_t integer;
    double floating;
    bool boolean;
  } scalar{0};
  Span prefix;               // white space (in arrays also comments and line breaks) before
  Span raw;                  // scalars: the literal as written
  Span suffix;               // as prefix, after
  Span text;                 // strings: the decoded text; arrays and inline
                             // tables: what stands before the closing bracket
  std::uint32_t ref = none;  // arrays: the list of item value ids (in Impl::lists); inline tables: the table
  VType type = VType::string;
  bool trailing_comma = false;  // arrays: a comma after the last item
};

struct EntryRec {
  Span leading;  // lines: blank and comment lines and indentation before the key
  KeyRange keys;
  std::uint32_t value = none;
  Span trailing;                      // lines: comment and line break after the value
  std::uint32_t table = none;         // the table the value belongs to
  std::uint32_t section = none;       // the section holding this line, or
  std::uint32_t inline_value = none;  // the inline table holding this member
};

struct SectionRec {
  Span leading;  // blank and comment lines and indentation before the header
  KeyRange keys;
  Span trailing;  // white space, comment and line break after the header
  std::uint32_t table = none;
  std::vector<std::uint32_t> entries;
  bool array = false;  // [[...]]
};

enum class MKind : std::uint8_t { value, table, array_of_tables };

struct Member {
  Span name;
  MKind kind = MKind::value;
  std::uint32_t id = none;     // value, table or array-of-tables id
  std::uint32_t entry = none;  // values and inline tables: the entry holding them
};

struct TableRec {
  TableKind kind = TableKind::root;
  bool removed = false;
  std::uint32_t depth = 0;
  std::uint32_t parent = none;
  Span name;                          // the key under which the parent holds it
  std::uint32_t section = none;       // own section; dotted tables: the section holding their lines
  std::uint32_t inline_value = none;  // inline tables: own value; dotted tables: the inline table holding them
  KeyRange prefix;                    // dotted tables: their key path relative to their container
  std::uint32_t list = none;          // inline tables: their entry ids (in Impl::lists)
  std::uint32_t index = none;         // tables of more than 16 members: their hash (in Impl::indexes)
  std::vector<Member> members;
};

struct AotRec {
  std::vector<std::uint32_t> tables;
};

struct Impl {
  std::string source;
  std::string extra;
  std::deque<KeyPart> keys;
  std::deque<ValueRec> values;
  std::deque<EntryRec> entries;
  std::deque<SectionRec> sections;   // sections[0] is the root's (no header)
  std::vector<std::uint32_t> order;  // print order of sections, root first
  std::deque<TableRec> tables;       // tables[0] is the root
  std::deque<AotRec> aots;
  std::deque<std::vector<std::uint32_t>> lists;
  std::deque<std::vector<std::uint32_t>> indexes;  // member index + 1 by name hash; 0 is free
  Span bom;
  Span tail;
  std::string newline = "\n";

  Impl();

  [[nodiscard]] std::string_view view(Span s) const {
    if ((s.off & extra_bit) != 0) return std::string_view(extra).substr(s.off & ~extra_bit, s.len);
    return std::string_view(source).substr(s.off, s.len);
  }
  Span add(std::string_view text);

  // Members.
  [[nodiscard]] std::uint32_t find(std::uint32_t table, std::string_view name) const;
  void add_member(std::uint32_t table, const Member& member);
  void erase_member(std::uint32_t table, std::uint32_t index);
  void rebuild_index(std::uint32_t table);
  std::uint32_t new_table(TableKind kind, std::uint32_t parent, Span name);
  std::uint32_t new_list();

  // Printing.
  void print_keys(std::string& out, KeyRange keys) const;
  void print_value(std::string& out, std::uint32_t value) const;
  [[nodiscard]] std::string print() const;

  // Views.
  [[nodiscard]] Node node_for_value(std::uint32_t value);
  [[nodiscard]] Node node_for_member(const Member& member);

  // Editing (see toml.hpp for the semantics).
  Status check_table(std::uint32_t table) const;
  Status set_value(std::uint32_t table, std::string_view key, std::uint32_t value);
  // `keep_table`: a dotted or implicit table left empty stays, written as
  // `key = {}` or with its own header.
  Status remove(std::uint32_t table, std::string_view key, bool keep_table);
  Result<Table> ensure_table(std::uint32_t table, std::string_view key, bool want_inline);
  Status remove_header(std::uint32_t table);

  std::uint32_t make_value(VType type, std::string_view raw);
  KeyPart make_key(std::string_view name, std::string_view prefix, std::string_view suffix);
  void append_member(std::uint32_t table, std::string_view key, std::uint32_t value);
  void append_line(std::uint32_t section, std::size_t position, std::uint32_t table, KeyRange keys, std::uint32_t value,
                   std::string_view indent);
  void append_inline(std::uint32_t inline_value, std::uint32_t table, KeyRange keys, std::uint32_t value,
                     std::size_t position = static_cast<std::size_t>(-1));
  void give_header(std::uint32_t table);
  std::uint32_t insert_section(std::size_t order_position, std::uint32_t table, bool array);
  [[nodiscard]] bool within(std::uint32_t table, std::uint32_t ancestor) const;
  // Both return where the text was: the entry's position in its list, or the
  // order position of the first removed header.
  std::size_t remove_entry(std::uint32_t entry);
  std::size_t remove_table_text(std::uint32_t table);
  void mark_removed(std::uint32_t table);
  void keep_empty_table(std::uint32_t table, std::size_t position);
  void ensure_line_break_before(std::size_t order_position, std::uint32_t section, std::size_t entry_position);
  void prepend_to_next(std::size_t order_position, std::uint32_t section, std::size_t entry_position,
                       std::string_view text);
  [[nodiscard]] std::vector<std::string> path_of(std::uint32_t table) const;
};

// Parses `impl.source` into `impl`. Returns an empty text on success; an
// error names the key it is about only when `name_keys` is set.
std::string parse_into(Impl& impl, bool name_keys);

// Key text: bare when possible, otherwise a basic string.
std::string quote_key(std::string_view name);
// A basic string literal for `text` (valid UTF-8).
std::string quote_string(std::string_view text);
bool valid_utf8(std::string_view text);

}  // namespace velmar::toml::detail
