#include "native/support/json.hpp"

#include <array>
#include <string_view>

namespace velmar {

namespace {

// What the parser may name as the token it expected (its own fixed names).
constexpr std::array<std::string_view, 16> kTokenNames{"<uninitialized>",
                                                       "true literal",
                                                       "false literal",
                                                       "null literal",
                                                       "string literal",
                                                       "number literal",
                                                       "'['",
                                                       "'{'",
                                                       "']'",
                                                       "'}'",
                                                       "':'",
                                                       "','",
                                                       "<parse error>",
                                                       "end of input",
                                                       "unknown token",
                                                       "'[', '{', or a literal"};

constexpr std::string_view kLastRead = "; last read: '";
constexpr std::string_view kOverflow = "number overflow parsing '";
constexpr std::string_view kExpected = "; expected ";

}  // namespace

// Besides the tag, the input the message may quote goes too: a syntax error
// keeps its position and reason ("parse error at line 1, column 9: syntax
// error while parsing value - invalid literal; expected …") but not the text
// the parser last read, which may be part of a token or a key; a number too
// large for a double is named by the reason alone, without its digits.
std::string json_error_message(const char* what) {
  std::string_view message(what);
  if (message.starts_with("[json.exception.")) {
    const std::size_t end = message.find("] ");
    if (end != std::string_view::npos) message.remove_prefix(end + 2);
  }
  if (message.starts_with(kOverflow)) return "number overflow";
  const std::size_t quoted = message.find(kLastRead);
  if (quoted == std::string_view::npos) return std::string(message);
  std::string out(message.substr(0, quoted));
  // The expected token follows the quoted text; it is kept when it is one of
  // the parser's own names (a quoted text cannot end the message with one,
  // since its closing quote comes after it).
  const std::size_t expected = message.rfind(kExpected);
  if (expected != std::string_view::npos && expected > quoted) {
    const std::string_view name = message.substr(expected + kExpected.size());
    for (std::string_view known : kTokenNames) {
      if (name == known) {
        out += message.substr(expected);
        break;
      }
    }
  }
  return out;
}

bool json_nests_deeper_than(std::string_view text, std::size_t limit) noexcept {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;  // the escaped character cannot end the string
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace velmar
