// The parser's trivia: white space, comments and line breaks.

#include <string>

#include "native/toml/parse_internal.hpp"

namespace velmar::toml::detail {

void Parser::skip_ws() {
  while (pos_ < src_.size() && (src_[pos_] == ' ' || src_[pos_] == '\t')) ++pos_;
}

// At '#': the comment up to the line break.
void Parser::skip_comment() {
  ++pos_;
  while (pos_ < src_.size()) {
    auto c = static_cast<unsigned char>(src_[pos_]);
    if (c == '\n' || c == '\r') return;
    if (is_control(c)) fail(pos_, "control character in comment");
    ++pos_;
  }
}

// Consumes LF or CRLF; false when not at a line break.
bool Parser::line_break() {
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
void Parser::skip_decor() {
  for (;;) {
    skip_ws();
    if (eof()) return;
    if (src_[pos_] == '#') skip_comment();
    if (!line_break()) return;
  }
}

// After a value or header: white space, an optional comment, then a line
// break or the end.
void Parser::end_of_line(const char* what) {
  if (eof()) return;
  if (src_[pos_] == '#') skip_comment();
  if (eof()) return;
  if (!line_break()) fail(pos_, std::string("unexpected text after ") + what);
}

}  // namespace velmar::toml::detail
