// The parser's strings: basic, literal and multi-line, with their escapes.

#include <cstdint>
#include <string>

#include "native/toml/parse_internal.hpp"

namespace velmar::toml::detail {
namespace {

// Decodes quoted strings into Spans of text. Single-line strings without escapes are returned as a
// view of the source, with no copy. Once a backslash turns up in a basic string, or when the
// string is multi-line, the text is built in a local buffer and handed to d_.add at the closing
// quotes. Escapes append to that same buffer, with code points written as UTF-8.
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

}  // namespace

// Starts at the backslash and leaves the cursor after the escape. The start is kept so that errors
// point at the backslash, however many digits were read.
void Parser::escape(std::string& out) {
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
Span Parser::basic_string(bool allow_multiline) {
  std::size_t at = pos_;
  // When multi-line strings are not allowed, the first two of three quotes read as an empty string
  // and the third is left to the caller.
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
    // Tested before is_control, which also matches line breaks, so that the error names the
    // unclosed string and points at its opening quote.
    if (c == '\n' || c == '\r') fail(at, "unterminated string");
    if (is_control(c)) fail(pos_, "control character in string");
    ++pos_;
  }
  // Keeps the text before the first backslash; the cursor still stands on that backslash, or at
  // the end of the input.
  std::string out(src_.substr(a, pos_ - a));
  while (pos_ < src_.size()) {
    auto c = static_cast<unsigned char>(src_[pos_]);
    if (c == '"') {
      ++pos_;
      return d_.add(out);
    }
    if (c == '\\') {
      // escape moves the cursor itself, so an escaped quote never reaches the test for the closing
      // one.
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

// Backslashes are ordinary text here, so the single-line form never needs a buffer.
Span Parser::literal_string(bool allow_multiline) {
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

Span Parser::multiline(bool basic) {
  std::size_t at = pos_;
  char quote = basic ? '"' : '\'';
  pos_ += 3;
  line_break();  // a line break right after the opening quotes is not part of the text
  std::string out;
  for (;;) {
    if (eof()) fail(at, "unterminated string");
    auto c = static_cast<unsigned char>(src_[pos_]);
    if (c == static_cast<unsigned char>(quote)) {
      // The whole run of quotes is counted, because text may end in quotes. One or two are text;
      // of three to five, the last three close the string. A run of four thus adds one quote to
      // the text.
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
      // Blanks may stand between the backslash and the line break. If no line break follows them,
      // the cursor has not moved and escape judges the backslash.
      std::size_t j = pos_ + 1;
      while (j < src_.size() && (src_[j] == ' ' || src_[j] == '\t')) ++j;
      if (j < src_.size() && (src_[j] == '\n' || src_[j] == '\r')) {
        // A backslash at the end of a line joins it with the next
        // non-blank text.
        pos_ = j;
        // Skips blank lines and indentation together. At the end of the input line_break returns
        // false, and the outer loop then reports the unterminated string.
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

}  // namespace velmar::toml::detail
