// The TOML 1.0.0 reader: one pass over the bytes that builds the document
// model and checks every rule of the format on the way.

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "native/toml/model.hpp"

namespace velmar::toml::detail {
namespace {

struct ParseError {
  std::size_t at;
  std::string message;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_oct(char c) { return c >= '0' && c <= '7'; }
bool is_bin(char c) { return c == '0' || c == '1'; }
bool is_bare(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '_' || c == '-'; }
bool is_token(char c) { return is_bare(c) || c == '+' || c == '.' || c == ':'; }
// Control characters other than tab; never allowed outside line breaks.
bool is_control(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

// Digits with single underscores between them.
bool digits_ok(std::string_view s, bool (*digit)(char)) {
  if (s.empty() || !digit(s.front()) || !digit(s.back())) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '_') {
      if (!digit(s[i + 1]) || !digit(s[i - 1])) return false;
    } else if (!digit(s[i])) {
      return false;
    }
  }
  return true;
}

int days_in_month(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return days[month - 1];
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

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
      return i;
    }
    if (i + len > n) return i;
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (p[i + k] & 0x3FU);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return i;
    }
    i += len;
  }
  return std::string_view::npos;
}

class Parser {
 public:
  Parser(Impl& d, bool name_keys) : d_(d), src_(d.source), name_keys_(name_keys) {}

  void run() {
    if (src_.size() >= extra_bit) throw ParseError{0, "the document is too large"};
    if (std::size_t bad = invalid_utf8_at(src_); bad != std::string_view::npos) {
      throw ParseError{bad, "invalid UTF-8"};
    }
    if (src_.substr(0, 3) == "\xEF\xBB\xBF") {
      d_.bom = span(0, 3);
      pos_ = 3;
    }
    if (std::size_t lf = src_.find('\n'); lf != std::string_view::npos && lf > 0 && src_[lf - 1] == '\r') {
      d_.newline = "\r\n";
    }
    for (;;) {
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

 private:
  Impl& d_;
  std::string_view src_;
  bool name_keys_;  // whether errors may quote the key they are about
  std::size_t pos_ = 0;
  std::uint32_t section_ = 0;
  std::uint32_t table_ = 0;

  [[nodiscard]] bool eof() const { return pos_ >= src_.size(); }
  [[nodiscard]] char peek(std::size_t k = 0) const { return pos_ + k < src_.size() ? src_[pos_ + k] : '\0'; }
  static Span span(std::size_t a, std::size_t b) {
    return {static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b - a)};
  }
  [[noreturn]] void fail(std::size_t at, std::string message) const { throw ParseError{at, std::move(message)}; }
  [[noreturn]] void unexpected(const char* expected) const {
    if (eof()) fail(pos_, std::string("unexpected end of document, expected ") + expected);
    char c = src_[pos_];
    if (c == '\n' || c == '\r') fail(pos_, std::string("unexpected line break, expected ") + expected);
    fail(pos_, std::string("expected ") + expected);
  }

  void skip_ws() {
    while (pos_ < src_.size() && (src_[pos_] == ' ' || src_[pos_] == '\t')) ++pos_;
  }

  // At '#': the comment up to the line break.
  void skip_comment() {
    ++pos_;
    while (pos_ < src_.size()) {
      auto c = static_cast<unsigned char>(src_[pos_]);
      if (c == '\n' || c == '\r') return;
      if (is_control(c)) fail(pos_, "control character in comment");
      ++pos_;
    }
  }

  // Consumes LF or CRLF; false when not at a line break.
  bool line_break() {
    if (eof()) return false;
    if (src_[pos_] == '\n') {
      ++pos_;
      return true;
    }
    if (src_[pos_] == '\r') {
      if (peek(1) != '\n') fail(pos_, "carriage return without line feed");
      pos_ += 2;
      return true;
    }
    return false;
  }

  // White space, comments and line breaks (inside arrays).
  void skip_decor() {
    for (;;) {
      skip_ws();
      if (eof()) return;
      if (src_[pos_] == '#') skip_comment();
      if (!line_break()) return;
    }
  }

  // After a value or header: white space, an optional comment, then a line
  // break or the end.
  void end_of_line(const char* what) {
    if (eof()) return;
    if (src_[pos_] == '#') skip_comment();
    if (eof()) return;
    if (!line_break()) fail(pos_, std::string("unexpected text after ") + what);
  }

  KeyRange key_path() {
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

  void simple_key(KeyPart& part) {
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

  void header(std::size_t start) {
    std::size_t at = pos_;
    ++pos_;
    bool array = peek() == '[' && !eof();
    if (array) ++pos_;
    KeyRange keys = key_path();
    if (peek() != ']' || eof()) unexpected("']' to close the table header");
    ++pos_;
    if (array) {
      if (peek() != ']' || eof()) unexpected("']]' to close the array-of-tables header");
      ++pos_;
    }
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

  std::string describe(const Member& m) const {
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

  std::string quoted(Span name) const {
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
  std::string named(Span name) const {
    std::string out;
    if (name_keys_) {
      out += ' ';
      out += quoted(name);
    }
    return out;
  }

  std::uint32_t open_header(KeyRange keys, bool array, std::uint32_t section, std::size_t at) {
    std::uint32_t t = 0;
    for (std::uint32_t i = 0; i + 1 < keys.count; ++i) {
      Span name = d_.keys[keys.first + i].name;
      std::uint32_t m = d_.find(t, d_.view(name));
      if (m == none) {
        std::uint32_t nt = d_.new_table(TableKind::implicit, t, name);
        d_.add_member(t, Member{name, MKind::table, nt, none});
        t = nt;
        continue;
      }
      const Member& mem = d_.tables[t].members[m];
      if (mem.kind == MKind::value) fail(at, "key" + named(name) + " is already defined as a value, not a table");
      if (mem.kind == MKind::array_of_tables) {
        t = d_.aots[mem.id].tables.back();
      } else if (d_.tables[mem.id].kind == TableKind::inline_table) {
        fail(at, "inline table" + named(name) + " cannot be extended");
      } else {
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
    const Member mem = d_.tables[t].members[m];
    if (mem.kind != MKind::array_of_tables) {
      fail(at, "cannot define array of tables" + named(name) + ": it is already " + describe(mem));
    }
    std::uint32_t nt = d_.new_table(TableKind::array_element, t, name);
    d_.tables[nt].section = section;
    d_.aots[mem.id].tables.push_back(nt);
    return nt;
  }

  // Puts a value under its key path in `table`; `section` or `inline_value`
  // names where the line or member stands.
  void insert(std::uint32_t table, std::uint32_t entry, std::size_t at) {
    const EntryRec e = d_.entries[entry];
    std::uint32_t t = table;
    for (std::uint32_t i = 0; i + 1 < e.keys.count; ++i) {
      Span name = d_.keys[e.keys.first + i].name;
      std::uint32_t m = d_.find(t, d_.view(name));
      if (m == none) {
        std::uint32_t nt = d_.new_table(TableKind::dotted, t, name);
        if (d_.tables[nt].depth > max_depth) fail(at, "tables nest too deeply");
        d_.tables[nt].section = e.section;
        d_.tables[nt].inline_value = e.inline_value;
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
    d_.entries[entry].table = t;
    const ValueRec& v = d_.values[e.value];
    if (v.type == VType::inline_table) {
      d_.tables[v.ref].parent = t;
      d_.tables[v.ref].name = name;
      d_.add_member(t, Member{name, MKind::table, v.ref, entry});
    } else {
      d_.add_member(t, Member{name, MKind::value, e.value, entry});
    }
  }

  void key_value_line(std::size_t start) {
    std::size_t at = pos_;
    KeyRange keys = key_path();
    if (peek() != '=' || eof()) unexpected("'=' after the key");
    ++pos_;
    std::size_t a = pos_;
    skip_ws();
    Span prefix = span(a, pos_);
    std::size_t depth = d_.tables[table_].depth + keys.count;
    if (depth > max_depth) fail(at, "tables nest too deeply");
    std::uint32_t v = value(depth);
    a = pos_;
    skip_ws();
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
    insert(table_, id, at);
  }

  std::uint32_t new_value(VType type, std::size_t a) {
    auto id = static_cast<std::uint32_t>(d_.values.size());
    ValueRec v;
    v.type = type;
    v.raw = span(a, a);
    d_.values.push_back(v);
    return id;
  }

  std::uint32_t value(std::size_t depth) {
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

  std::uint32_t array(std::size_t depth) {
    if (depth + 1 > max_depth) fail(pos_, "arrays and inline tables nest too deeply");
    std::uint32_t v = new_value(VType::array, pos_);
    std::uint32_t list = d_.new_list();
    d_.values[v].ref = list;
    ++pos_;
    for (;;) {
      std::size_t a = pos_;
      skip_decor();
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

  std::uint32_t inline_table(std::size_t depth) {
    if (depth + 1 > max_depth) fail(pos_, "arrays and inline tables nest too deeply");
    std::uint32_t v = new_value(VType::inline_table, pos_);
    std::uint32_t list = d_.new_list();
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

  void escape(std::string& out) {
    std::size_t at = pos_;
    ++pos_;  // the backslash
    if (eof()) fail(at, "unterminated string");
    char c = src_[pos_++];
    switch (c) {
      case 'b':
        out += '\b';
        return;
      case 't':
        out += '\t';
        return;
      case 'n':
        out += '\n';
        return;
      case 'f':
        out += '\f';
        return;
      case 'r':
        out += '\r';
        return;
      case '"':
        out += '"';
        return;
      case '\\':
        out += '\\';
        return;
      case 'u':
      case 'U': {
        std::size_t n = c == 'u' ? 4 : 8;
        std::uint32_t cp = 0;
        for (std::size_t i = 0; i < n; ++i) {
          char h = peek();
          if (eof() || !is_hex(h)) fail(at, "invalid unicode escape");
          int d = is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10;
          cp = (cp << 4) | static_cast<std::uint32_t>(d);
          ++pos_;
        }
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) fail(at, "unicode escape is not a scalar value");
        append_utf8(out, cp);
        return;
      }
      default:
        fail(at, "invalid escape sequence");
    }
  }

  // At the opening quote. Returns the decoded text.
  Span basic_string(bool allow_multiline) {
    std::size_t at = pos_;
    if (allow_multiline && src_.substr(pos_, 3) == "\"\"\"") return multiline_basic();
    ++pos_;
    std::size_t a = pos_;
    // Fast path: no escapes, the text is the input itself.
    while (pos_ < src_.size()) {
      auto c = static_cast<unsigned char>(src_[pos_]);
      if (c == '"') {
        Span s = span(a, pos_);
        ++pos_;
        return s;
      }
      if (c == '\\') break;
      if (c == '\n' || c == '\r') fail(at, "unterminated string");
      if (is_control(c)) fail(pos_, "control character in string");
      ++pos_;
    }
    std::string out(src_.substr(a, pos_ - a));
    while (pos_ < src_.size()) {
      auto c = static_cast<unsigned char>(src_[pos_]);
      if (c == '"') {
        ++pos_;
        return d_.add(out);
      }
      if (c == '\\') {
        escape(out);
        continue;
      }
      if (c == '\n' || c == '\r') fail(at, "unterminated string");
      if (is_control(c)) fail(pos_, "control character in string");
      out += static_cast<char>(c);
      ++pos_;
    }
    fail(at, "unterminated string");
  }

  Span literal_string(bool allow_multiline) {
    std::size_t at = pos_;
    if (allow_multiline && src_.substr(pos_, 3) == "'''") return multiline(false);
    ++pos_;
    std::size_t a = pos_;
    while (pos_ < src_.size()) {
      auto c = static_cast<unsigned char>(src_[pos_]);
      if (c == '\'') {
        Span s = span(a, pos_);
        ++pos_;
        return s;
      }
      if (c == '\n' || c == '\r') fail(at, "unterminated string");
      if (is_control(c)) fail(pos_, "control character in string");
      ++pos_;
    }
    fail(at, "unterminated string");
  }

  Span multiline_basic() { return multiline(true); }

  Span multiline(bool basic) {
    std::size_t at = pos_;
    char quote = basic ? '"' : '\'';
    pos_ += 3;
    line_break();  // a line break right after the opening quotes is not part of the text
    std::string out;
    for (;;) {
      if (eof()) fail(at, "unterminated string");
      auto c = static_cast<unsigned char>(src_[pos_]);
      if (c == static_cast<unsigned char>(quote)) {
        std::size_t q = 0;
        while (pos_ + q < src_.size() && src_[pos_ + q] == quote) ++q;
        if (q >= 3) {
          if (q > 5) fail(pos_, "too many quotes at the end of a string");
          out.append(q - 3, quote);
          pos_ += q;
          return d_.add(out);
        }
        out.append(q, quote);
        pos_ += q;
        continue;
      }
      if (c == '\\' && basic) {
        std::size_t j = pos_ + 1;
        while (j < src_.size() && (src_[j] == ' ' || src_[j] == '\t')) ++j;
        if (j < src_.size() && (src_[j] == '\n' || src_[j] == '\r')) {
          // A backslash at the end of a line joins it with the next
          // non-blank text.
          pos_ = j;
          for (;;) {
            skip_ws();
            if (!line_break()) break;
          }
          continue;
        }
        escape(out);
        continue;
      }
      if (c == '\n') {
        out += '\n';
        ++pos_;
        continue;
      }
      if (c == '\r') {
        if (peek(1) != '\n') fail(pos_, "carriage return without line feed");
        out += '\n';  // line breaks in the text read as LF, whatever the file uses
        pos_ += 2;
        continue;
      }
      if (is_control(c)) fail(pos_, "control character in string");
      out += static_cast<char>(c);
      ++pos_;
    }
  }

  // Bare literals: booleans, numbers, dates and times.
  std::uint32_t scalar() {
    std::size_t a = pos_;
    while (pos_ < src_.size() && is_token(src_[pos_])) ++pos_;
    if (pos_ == a) unexpected("a value");
    // A date, a space and a time make one date-time.
    if (pos_ - a == 10 && src_[a + 4] == '-' && peek() == ' ' && is_digit(peek(1)) && is_digit(peek(2)) &&
        peek(3) == ':') {
      ++pos_;
      while (pos_ < src_.size() && is_token(src_[pos_])) ++pos_;
    }
    std::string_view tok = src_.substr(a, pos_ - a);
    std::uint32_t v = new_value(VType::boolean, a);
    d_.values[v].raw = span(a, pos_);
    ValueRec& r = d_.values[v];
    if (tok == "true" || tok == "false") {
      r.scalar.boolean = tok == "true";
      return v;
    }
    if (tok.size() >= 8 && (tok[2] == ':' || (tok.size() >= 10 && tok[4] == '-'))) {
      r.type = datetime(tok, a);
      return v;
    }
    number(tok, r, a);
    return v;
  }

  VType datetime(std::string_view s, std::size_t at) {
    std::size_t i = 0;
    auto bad = [&]() -> VType { fail(at, "invalid date or time"); };
    auto num = [&](std::size_t n) -> int {
      int value = 0;
      for (std::size_t k = 0; k < n; ++k) {
        if (i >= s.size() || !is_digit(s[i])) bad();
        value = value * 10 + (s[i] - '0');
        ++i;
      }
      return value;
    };
    auto expect = [&](char c) {
      if (i >= s.size() || s[i] != c) bad();
      ++i;
    };
    auto time = [&]() {
      int h = num(2);
      expect(':');
      int m = num(2);
      expect(':');
      int sec = num(2);
      if (h > 23 || m > 59 || sec > 60) bad();
      if (i < s.size() && s[i] == '.') {
        ++i;
        std::size_t f = i;
        while (i < s.size() && is_digit(s[i])) ++i;
        if (i == f) bad();
      }
    };
    if (s[2] == ':') {
      time();
      if (i != s.size()) bad();
      return VType::local_time;
    }
    int y = num(4);
    expect('-');
    int mo = num(2);
    expect('-');
    int d = num(2);
    if (mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo)) bad();
    if (i == s.size()) return VType::local_date;
    if (s[i] != 'T' && s[i] != 't' && s[i] != ' ') bad();
    ++i;
    time();
    if (i == s.size()) return VType::local_datetime;
    if (s[i] == 'Z' || s[i] == 'z') {
      ++i;
    } else if (s[i] == '+' || s[i] == '-') {
      ++i;
      int oh = num(2);
      expect(':');
      int om = num(2);
      if (oh > 23 || om > 59) bad();
    } else {
      bad();
    }
    if (i != s.size()) bad();
    return VType::offset_datetime;
  }

  void number(std::string_view tok, ValueRec& r, std::size_t at) {
    auto bad = [&]() { fail(at, "invalid value"); };
    std::string_view body = tok;
    bool negative = false;
    if (body.front() == '+' || body.front() == '-') {
      negative = body.front() == '-';
      body.remove_prefix(1);
    }
    if (body.empty()) bad();
    if (body == "inf" || body == "nan") {
      r.type = VType::floating;
      r.scalar.floating =
          body == "inf" ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
      if (negative) r.scalar.floating = -r.scalar.floating;
      return;
    }
    if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'o' || body[1] == 'b')) {
      if (body.size() != tok.size()) fail(at, "a sign is not allowed before a hexadecimal, octal or binary integer");
      unsigned base = body[1] == 'x' ? 16 : body[1] == 'o' ? 8 : 2;
      bool (*digit)(char) = base == 16 ? is_hex : base == 8 ? is_oct : is_bin;
      std::string_view digits = body.substr(2);
      if (!digits_ok(digits, digit)) bad();
      std::uint64_t value = 0;
      for (char c : digits) {
        if (c == '_') continue;
        unsigned d = is_digit(c) ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
        if (value > (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - d) / base) {
          fail(at, "integer out of range");
        }
        value = value * base + d;
      }
      r.type = VType::integer;
      r.scalar.integer = static_cast<std::int64_t>(value);
      return;
    }
    std::size_t e = body.find_first_of("eE");
    std::string_view mantissa = body.substr(0, e);
    std::size_t dot = mantissa.find('.');
    std::string_view whole = mantissa.substr(0, dot);
    if (!digits_ok(whole, is_digit)) bad();
    if (whole.size() > 1 && whole[0] == '0') fail(at, "leading zeros are not allowed");
    if (dot == std::string_view::npos && e == std::string_view::npos) {
      std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
      std::uint64_t value = 0;
      for (char c : whole) {
        if (c == '_') continue;
        auto d = static_cast<std::uint64_t>(c - '0');
        if (value > (limit - d) / 10) fail(at, "integer out of range");
        value = value * 10 + d;
      }
      r.type = VType::integer;
      r.scalar.integer = negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
      return;
    }
    if (dot != std::string_view::npos && !digits_ok(mantissa.substr(dot + 1), is_digit)) bad();
    bool tiny = false;
    if (e != std::string_view::npos) {
      std::string_view exp = body.substr(e + 1);
      if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
        tiny = exp[0] == '-';
        exp.remove_prefix(1);
      }
      if (!digits_ok(exp, is_digit)) bad();
    }
    std::string clean;
    clean.reserve(body.size());
    for (char c : body) {
      if (c != '_') clean += c;
    }
    double value = 0;
    auto [end, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), value);
    if (ec == std::errc::result_out_of_range) {
      value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc() || end != clean.data() + clean.size()) {
      bad();
    }
    r.type = VType::floating;
    r.scalar.floating = negative ? -value : value;
  }
};

}  // namespace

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
      if ((static_cast<unsigned char>(src[i]) & 0xC0) != 0x80) ++column;
    }
    if (line == 1 && src.substr(0, 3) == "\xEF\xBB\xBF" && at >= 3) --column;  // the byte order mark is no character
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + e.message;
  }
}

bool valid_utf8(std::string_view text) { return invalid_utf8_at(text) == std::string_view::npos; }

}  // namespace velmar::toml::detail
