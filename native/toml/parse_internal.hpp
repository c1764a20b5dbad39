// The parser's shared internals: the parse error, the character classes and
// the Parser class, whose members are defined in parser.cpp (lines, keys,
// tables and values), parse_trivia.cpp, parse_strings.cpp and parse_numbers.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "native/toml/model.hpp"

namespace velmar::toml::detail {

// Turns TOML text into records of an Impl by moving one cursor, pos_, over the source. Methods
// that read strings and bare literals start at the cursor, leave it just behind what they
// consumed, and return a Span, an id or a type. The character tests decide where bare text ends,
// before its form is checked. Failure takes one path: fail throws a ParseError holding a byte
// offset and a message, so no method returns an error code.
struct ParseError {
  std::size_t at;
  std::string message;
};

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline bool is_oct(char c) { return c >= '0' && c <= '7'; }
inline bool is_bin(char c) { return c == '0' || c == '1'; }
inline bool is_bare(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '_' || c == '-';
}
// Wide enough to take a whole number, date or time in one run, as in 1979-05-27T07:32:00Z. Commas,
// brackets, '#' and spaces are left out, so they end a literal.
inline bool is_token(char c) { return is_bare(c) || c == '+' || c == '.' || c == ':'; }
// Control characters other than tab; never allowed outside line breaks.
inline bool is_control(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

class Parser {
 public:
  // src_ is a view into d.source, so d must outlive the parser and its source must stay unchanged
  // meanwhile.
  Parser(Impl& d, bool name_keys) : d_(d), src_(d.source), name_keys_(name_keys) {}

  void run();

 private:
  Impl& d_;
  std::string_view src_;
  bool name_keys_;  // whether errors may quote the key they are about
  std::size_t pos_ = 0;
  std::uint32_t section_ = 0;
  std::uint32_t table_ = 0;

  [[nodiscard]] bool eof() const { return pos_ >= src_.size(); }
  // Lookahead past the end yields NUL, which matches no character the grammar looks for, so
  // callers can test several positions without bounds checks.
  [[nodiscard]] char peek(std::size_t k = 0) const { return pos_ + k < src_.size() ? src_[pos_ + k] : '\0'; }
  // Needs a <= b, and offsets below extra_bit, since that bit makes Impl::view read from extra
  // instead of source.
  static Span span(std::size_t a, std::size_t b) {
    return {static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b - a)};
  }
  [[noreturn]] void fail(std::size_t at, std::string message) const { throw ParseError{at, std::move(message)}; }
  // The end is tested first because src_[pos_] may be read only before it.
  [[noreturn]] void unexpected(const char* expected) const {
    if (eof()) fail(pos_, std::string("unexpected end of document, expected ") + expected);
    char c = src_[pos_];
    if (c == '\n' || c == '\r') fail(pos_, std::string("unexpected line break, expected ") + expected);
    fail(pos_, std::string("expected ") + expected);
  }

  void skip_ws();

  void skip_comment();

  bool line_break();

  void skip_decor();

  void end_of_line(const char* what);

  KeyRange key_path();

  void simple_key(KeyPart& part);

  void header(std::size_t start);

  std::string describe(const Member& m) const;

  std::string quoted(Span name) const;

  std::string named(Span name) const;

  std::uint32_t open_header(KeyRange keys, bool array, std::uint32_t section, std::size_t at);

  void insert(std::uint32_t table, std::uint32_t entry, std::size_t at);

  void key_value_line(std::size_t start);

  std::uint32_t new_value(VType type, std::size_t a);

  std::uint32_t value(std::size_t depth);

  std::uint32_t array(std::size_t depth);

  std::uint32_t inline_table(std::size_t depth);

  void escape(std::string& out);

  Span basic_string(bool allow_multiline);

  Span literal_string(bool allow_multiline);

  Span multiline_basic() { return multiline(true); }

  Span multiline(bool basic);

  std::uint32_t scalar();

  VType datetime(std::string_view s, std::size_t at);

  void number(std::string_view tok, ValueRec& r, std::size_t at);
};

}  // namespace velmar::toml::detail
