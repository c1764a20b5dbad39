// The TOML 1.0.0 reader: one pass over the bytes that builds the document
// model and checks every rule of the format on the way.
// Trivia, strings and bare literals are read in the parse_*.cpp files beside it.

#include <string>
#include <string_view>

#include "native/toml/parse_internal.hpp"

namespace velmar::toml::detail {
namespace {

// Offset of the first byte that is not part of valid UTF-8, or npos.
std::size_t invalid_utf8_at(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    // The high bits of the lead byte give the length of the sequence and the first bits of the
    // code point: C3 A9 starts with cp = 3 and ends as (3 << 6) | 0x29 = 0xE9.
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1FU;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0FU;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07U;
    } else {
      // A continuation byte (80 to BF) in lead position, or a byte from F8 up, cannot start a
      // sequence.
      return i;
    }
    // A sequence cut off by the end of the text is reported at its lead byte; the test also keeps
    // the loop below inside the buffer.
    if (i + len > n) return i;
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (p[i + k] & 0x3FU);
    }
    // Rejects code points written longer than needed (C0 AF would give 2F), surrogates (ED A0 80
    // gives D800) and values past the Unicode range (F4 90 80 80 gives 110000).
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return i;
    }
    i += len;
  }
  return std::string_view::npos;
}

}  // namespace

void Parser::run() {
  // Impl::add sets extra_bit in the offsets of text that is not in the source, so source offsets
  // must stay below that bit for the two to be told apart.
  if (src_.size() >= extra_bit) throw ParseError{0, "the document is too large"};
  if (std::size_t bad = invalid_utf8_at(src_); bad != std::string_view::npos) {
    throw ParseError{bad, "invalid UTF-8"};
  }
  if (src_.substr(0, 3) == "\xEF\xBB\xBF") {
    d_.bom = span(0, 3);
    pos_ = 3;
  }
  // The first line break alone decides the ending that edits give to new lines; lf > 0 keeps the
  // look at the byte before it in range.
  if (std::size_t lf = src_.find('\n'); lf != std::string_view::npos && lf > 0 && src_[lf - 1] == '\r') {
    d_.newline = "\r\n";
  }
  for (;;) {
    // Whatever is passed from here to the next header or key (comments, blank lines, indentation)
    // becomes the leading text of that item, or the tail when no item follows.
    std::size_t start = pos_;
    for (;;) {
      skip_ws();
      if (eof()) {
        d_.tail = span(start, pos_);
        return;
      }
      char c = src_[pos_];
      if (c == '#') {
        skip_comment();
        // A comment may end the input without a line break; going round again lets the
        // end-of-input branch store the tail.
        if (eof()) continue;
      }
      if (!line_break()) break;
    }
    if (src_[pos_] == '[') {
      header(start);
    } else {
      key_value_line(start);
    }
  }
}

// Stores the parts of a dotted key in consecutive slots of d_.keys, so that first and count
// describe the whole path. White space stays with the part it touches: in `a . b = 1` the first
// part gets a blank as suffix, the second one on both sides.
KeyRange Parser::key_path() {
  KeyRange range{static_cast<std::uint32_t>(d_.keys.size()), 0};
  for (;;) {
    KeyPart part;
    std::size_t a = pos_;
    skip_ws();
    part.prefix = span(a, pos_);
    simple_key(part);
    a = pos_;
    skip_ws();
    part.suffix = span(a, pos_);
    d_.keys.push_back(part);
    ++range.count;
    if (peek() != '.' || eof()) break;
    ++pos_;
  }
  return range;
}

// Keeps two forms of the key: name is the text that lookups compare, raw the spelling as written,
// quotes included. For a bare key both are the same span.
void Parser::simple_key(KeyPart& part) {
  std::size_t a = pos_;
  char c = peek();
  if (!eof() && c == '"') {
    part.name = basic_string(false);
  } else if (!eof() && c == '\'') {
    part.name = literal_string(false);
  } else {
    while (pos_ < src_.size() && is_bare(src_[pos_])) ++pos_;
    if (pos_ == a) unexpected("a key");
    part.name = span(a, pos_);
  }
  part.raw = span(a, pos_);
}

// Reads one header, records it as a new section and makes its table the current one, so that the
// key lines that follow land there. Errors about the table as a whole point at the opening
// bracket.
void Parser::header(std::size_t start) {
  std::size_t at = pos_;
  ++pos_;
  // The second bracket must follow at once: in `[ [a]]` the blank makes this a plain header, and
  // key_path then fails on the inner bracket.
  bool array = peek() == '[' && !eof();
  if (array) ++pos_;
  KeyRange keys = key_path();
  if (peek() != ']' || eof()) unexpected("']' to close the table header");
  ++pos_;
  if (array) {
    if (peek() != ']' || eof()) unexpected("']]' to close the array-of-tables header");
    ++pos_;
  }
  // Each key of the path is one level of tables, so the count is tested before open_header creates
  // any of them.
  if (keys.count > max_depth) fail(at, "tables nest too deeply");
  std::size_t t0 = pos_;
  skip_ws();
  end_of_line("the table header");
  SectionRec section;
  section.leading = span(start, at);
  section.keys = keys;
  section.trailing = span(t0, pos_);
  section.array = array;
  auto id = static_cast<std::uint32_t>(d_.sections.size());
  d_.sections.push_back(std::move(section));
  d_.order.push_back(id);
  section_ = id;
  table_ = open_header(keys, array, id, at);
  d_.sections[id].table = table_;
}

std::string Parser::describe(const Member& m) const {
  if (m.kind == MKind::array_of_tables) return "an array of tables";
  if (m.kind == MKind::table) {
    switch (d_.tables[m.id].kind) {
      case TableKind::inline_table:
        return "an inline table";
      case TableKind::dotted:
        return "a table defined by dotted keys";
      default:
        return "a table";
    }
  }
  return "a value";
}

std::string Parser::quoted(Span name) const {
  // Built by appending: GCC 12 at -O3 flags `"\"" + std::string(...)` with a
  // false -Wrestrict.
  const std::string_view text = d_.view(name);
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

// " \"name\"" for a message about a key, or nothing when the messages
// must not repeat the document's text.
// (Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) about
// " " + std::string.)
std::string Parser::named(Span name) const {
  std::string out;
  if (name_keys_) {
    out += ' ';
    out += quoted(name);
  }
  return out;
}

// Finds or creates the table a header names. The path is walked from the root, whatever table was
// current before; the last key is then judged by stricter rules than the ones leading to it.
std::uint32_t Parser::open_header(KeyRange keys, bool array, std::uint32_t section, std::size_t at) {
  std::uint32_t t = 0;
  for (std::uint32_t i = 0; i + 1 < keys.count; ++i) {
    Span name = d_.keys[keys.first + i].name;
    std::uint32_t m = d_.find(t, d_.view(name));
    if (m == none) {
      // In an empty document `[a.b.c]` makes a and b implicit here; c is made below as a standard
      // table.
      std::uint32_t nt = d_.new_table(TableKind::implicit, t, name);
      d_.add_member(t, Member{name, MKind::table, nt, none});
      t = nt;
      continue;
    }
    const Member& mem = d_.tables[t].members[m];
    if (mem.kind == MKind::value) fail(at, "key" + named(name) + " is already defined as a value, not a table");
    if (mem.kind == MKind::array_of_tables) {
      // A path through an array of tables means its latest element: after two `[[a]]` headers,
      // `[a.b]` belongs to the second. The list is not empty, since the array gets its first
      // element in the same call that creates it.
      t = d_.aots[mem.id].tables.back();
    } else if (d_.tables[mem.id].kind == TableKind::inline_table) {
      fail(at, "inline table" + named(name) + " cannot be extended");
    } else {
      // A table made of dotted keys may be passed through: with `b.x = 1` under `[a]`, the header
      // `[a.b.c]` is accepted, while `[a.b]` itself is refused further down.
      t = mem.id;
    }
  }
  Span name = d_.keys[keys.first + keys.count - 1].name;
  std::uint32_t m = d_.find(t, d_.view(name));
  if (!array) {
    if (m == none) {
      std::uint32_t nt = d_.new_table(TableKind::standard, t, name);
      d_.tables[nt].section = section;
      d_.add_member(t, Member{name, MKind::table, nt, none});
      return nt;
    }
    const Member& mem = d_.tables[t].members[m];
    // `[a]` may follow `[a.b]` once: the implicit table keeps its id and members and turns
    // standard, so a second `[a]` meets the check for duplicates.
    if (mem.kind == MKind::table && d_.tables[mem.id].kind == TableKind::implicit) {
      d_.tables[mem.id].kind = TableKind::standard;
      d_.tables[mem.id].section = section;
      return mem.id;
    }
    if (mem.kind == MKind::table && d_.tables[mem.id].kind == TableKind::standard) {
      fail(at, "table" + named(name) + " is defined more than once");
    }
    fail(at, "cannot define table" + named(name) + ": it is already " + describe(mem));
  }
  if (m == none) {
    auto aot = static_cast<std::uint32_t>(d_.aots.size());
    d_.aots.emplace_back();
    d_.add_member(t, Member{name, MKind::array_of_tables, aot, none});
    m = d_.find(t, d_.view(name));
  }
  // A copy, because new_table below may move the table records and their member lists.
  const Member mem = d_.tables[t].members[m];
  if (mem.kind != MKind::array_of_tables) {
    fail(at, "cannot define array of tables" + named(name) + ": it is already " + describe(mem));
  }
  // The parent of an element is the table that holds the array, and its name is the array's, so
  // walking up the parents gives the path of the header.
  std::uint32_t nt = d_.new_table(TableKind::array_element, t, name);
  d_.tables[nt].section = section;
  d_.aots[mem.id].tables.push_back(nt);
  return nt;
}

// Puts a value under its key path in `table`; `section` or `inline_value`
// names where the line or member stands.
void Parser::insert(std::uint32_t table, std::uint32_t entry, std::size_t at) {
  const EntryRec e = d_.entries[entry];
  std::uint32_t t = table;
  // Dotted keys may add to tables that dotted keys made and to no others: `a.x = 1` and `a.y = 2`
  // share one table a, but after `[a.b]` and `[a]` the line `b.c = 1` is refused.
  for (std::uint32_t i = 0; i + 1 < e.keys.count; ++i) {
    Span name = d_.keys[e.keys.first + i].name;
    std::uint32_t m = d_.find(t, d_.view(name));
    if (m == none) {
      std::uint32_t nt = d_.new_table(TableKind::dotted, t, name);
      if (d_.tables[nt].depth > max_depth) fail(at, "tables nest too deeply");
      d_.tables[nt].section = e.section;
      d_.tables[nt].inline_value = e.inline_value;
      // Remembers how the path to this table was written, so that a later edit can repeat it:
      // `a.b.c = 1` gives a the first key and b the first two.
      d_.tables[nt].prefix = KeyRange{e.keys.first, i + 1};
      d_.add_member(t, Member{name, MKind::table, nt, entry});
      t = nt;
      continue;
    }
    const Member& mem = d_.tables[t].members[m];
    if (mem.kind != MKind::table || d_.tables[mem.id].kind != TableKind::dotted) {
      fail(at, (name_keys_ ? "cannot add keys to " + quoted(name) : std::string("cannot add keys to a key")) +
                   ": it is already " + describe(mem));
    }
    t = mem.id;
  }
  Span name = d_.keys[e.keys.first + e.keys.count - 1].name;
  if (d_.find(t, d_.view(name)) != none) fail(at, "key" + named(name) + " is defined more than once");
  // Edits find the lines of a dotted table through this field, so it names the innermost table,
  // not the one the line started from.
  d_.entries[entry].table = t;
  const ValueRec& v = d_.values[e.value];
  // An inline table is read before its key is entered, so its parent and name were left open until
  // now.
  if (v.type == VType::inline_table) {
    d_.tables[v.ref].parent = t;
    d_.tables[v.ref].name = name;
    d_.add_member(t, Member{name, MKind::table, v.ref, entry});
  } else {
    d_.add_member(t, Member{name, MKind::value, e.value, entry});
  }
}

void Parser::key_value_line(std::size_t start) {
  std::size_t at = pos_;
  KeyRange keys = key_path();
  if (peek() != '=' || eof()) unexpected("'=' after the key");
  ++pos_;
  std::size_t a = pos_;
  skip_ws();
  Span prefix = span(a, pos_);
  // The level a table or array standing as the value would have: under a table of depth 2, the
  // value of `x.y` stands at depth 4.
  std::size_t depth = d_.tables[table_].depth + keys.count;
  if (depth > max_depth) fail(at, "tables nest too deeply");
  std::uint32_t v = value(depth);
  a = pos_;
  skip_ws();
  // Reached by index after value() has returned, since nested values make d_.values grow.
  d_.values[v].prefix = prefix;
  d_.values[v].suffix = span(a, pos_);
  std::size_t t0 = pos_;
  end_of_line("the value");
  EntryRec e;
  e.leading = span(start, at);
  e.keys = keys;
  e.value = v;
  e.trailing = span(t0, pos_);
  e.section = section_;
  auto id = static_cast<std::uint32_t>(d_.entries.size());
  d_.entries.push_back(e);
  d_.sections[section_].entries.push_back(id);
  // insert reads the entry record by its id, so the record has to be stored first.
  insert(table_, id, at);
}

std::uint32_t Parser::new_value(VType type, std::size_t a) {
  auto id = static_cast<std::uint32_t>(d_.values.size());
  ValueRec v;
  v.type = type;
  v.raw = span(a, a);
  d_.values.push_back(v);
  return id;
}

std::uint32_t Parser::value(std::size_t depth) {
  if (eof()) unexpected("a value");
  std::size_t a = pos_;
  char c = src_[pos_];
  if (c == '"' || c == '\'') {
    std::uint32_t v = new_value(VType::string, a);
    Span text = c == '"' ? basic_string(true) : literal_string(true);
    d_.values[v].text = text;
    d_.values[v].raw = span(a, pos_);
    return v;
  }
  if (c == '[') return array(depth);
  if (c == '{') return inline_table(depth);
  return scalar();
}

std::uint32_t Parser::array(std::size_t depth) {
  if (depth + 1 > max_depth) fail(pos_, "arrays and inline tables nest too deeply");
  std::uint32_t v = new_value(VType::array, pos_);
  std::uint32_t list = d_.new_list();
  d_.values[v].ref = list;
  ++pos_;
  for (;;) {
    std::size_t a = pos_;
    skip_decor();
    // Reached for an empty array and after a trailing comma. No item follows that could own the
    // white space and comments before the bracket, so the array keeps them in text.
    if (peek() == ']' && !eof()) {
      d_.values[v].text = span(a, pos_);
      ++pos_;
      return v;
    }
    std::size_t b = pos_;
    std::uint32_t item = value(depth + 1);
    std::size_t c = pos_;
    skip_decor();
    d_.values[item].prefix = span(a, b);
    d_.values[item].suffix = span(c, pos_);
    d_.lists[list].push_back(item);
    if (peek() == ',' && !eof()) {
      ++pos_;
      // Holds the state after the latest item: `[1, 2]` sets it after 1 and clears it after 2,
      // `[1, 2,]` leaves it set.
      d_.values[v].trailing_comma = true;
      continue;
    }
    d_.values[v].trailing_comma = false;
    if (peek() == ']' && !eof()) {
      ++pos_;
      return v;
    }
    unexpected("',' or ']' in the array");
  }
}

std::uint32_t Parser::inline_table(std::size_t depth) {
  if (depth + 1 > max_depth) fail(pos_, "arrays and inline tables nest too deeply");
  std::uint32_t v = new_value(VType::inline_table, pos_);
  std::uint32_t list = d_.new_list();
  // Made without a parent, which insert fills in once the key is entered; new_table therefore
  // gives depth 0, and the real depth is set by hand.
  std::uint32_t t = d_.new_table(TableKind::inline_table, none, Span{});
  d_.tables[t].depth = static_cast<std::uint32_t>(depth);
  d_.tables[t].inline_value = v;
  d_.values[v].ref = t;
  d_.tables[t].list = list;
  ++pos_;
  std::size_t a = pos_;
  skip_ws();
  if (peek() == '}' && !eof()) {
    d_.values[v].text = span(a, pos_);
    ++pos_;
    return v;
  }
  // The look ahead was needed just to recognise an empty table. Stepping back lets key_path take
  // the blanks as the prefix of the first key.
  pos_ = a;
  for (;;) {
    std::size_t at = pos_;
    KeyRange keys = key_path();
    if (peek() != '=' || eof()) unexpected("'=' after the key");
    ++pos_;
    std::size_t b = pos_;
    skip_ws();
    Span prefix = span(b, pos_);
    if (depth + keys.count > max_depth) fail(at, "tables nest too deeply");
    std::uint32_t item = value(depth + keys.count);
    b = pos_;
    skip_ws();
    d_.values[item].prefix = prefix;
    d_.values[item].suffix = span(b, pos_);
    EntryRec e;
    e.keys = keys;
    e.value = item;
    e.inline_value = v;
    auto id = static_cast<std::uint32_t>(d_.entries.size());
    d_.entries.push_back(e);
    d_.lists[list].push_back(id);
    insert(t, id, at);
    // After a comma the loop goes straight to key_path, so `{a = 1,}` fails there for want of a
    // key.
    if (peek() == ',' && !eof()) {
      ++pos_;
      continue;
    }
    if (peek() == '}' && !eof()) {
      ++pos_;
      return v;
    }
    unexpected("',' or '}' in the inline table");
  }
}

// Returns an empty string on success and the error text otherwise. The parser throws plain byte
// offsets; line and column are worked out here, once, by scanning the source up to the error.
std::string parse_into(Impl& impl, bool name_keys) {
  try {
    Parser(impl, name_keys).run();
    // Member lists grew by doubling; give back what they do not use.
    for (TableRec& t : impl.tables) t.members.shrink_to_fit();
    return {};
  } catch (const ParseError& e) {
    std::string_view src = impl.source;
    std::size_t at = e.at < src.size() ? e.at : src.size();
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < at; ++i) {
      if (src[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    std::size_t column = 1;
    for (std::size_t i = line_start; i < at; ++i) {
      // Continuation bytes do not count, so a two-byte letter is one column: an error right after
      // `é=` is at column 3, though its offset is 3 bytes.
      if ((static_cast<unsigned char>(src[i]) & 0xC0) != 0x80) ++column;
    }
    if (line == 1 && src.substr(0, 3) == "\xEF\xBB\xBF" && at >= 3) --column;  // the byte order mark is no character
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + e.message;
  }
}

bool valid_utf8(std::string_view text) { return invalid_utf8_at(text) == std::string_view::npos; }
}  // namespace velmar::toml::detail
