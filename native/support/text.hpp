#pragma once
// Text helpers shared by every layer. Texts are UTF-8 byte strings; "scalar"
// means a Unicode scalar value (what the user sees as one character).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmar::text {

// True for every character with the Unicode White_Space property
// (ASCII blanks, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000).
bool is_unicode_whitespace(char32_t c) noexcept;

// Decodes one scalar value starting at `pos`. On success advances `pos` past
// it; on an invalid or truncated sequence returns nothing and leaves `pos`.
std::optional<char32_t> decode_scalar(std::string_view s, std::size_t& pos) noexcept;

// Appends the UTF-8 form of `c` (which must be a scalar value).
void append_utf8(std::string& out, char32_t c);

bool is_valid_utf8(std::string_view s) noexcept;

// Index of the first byte that does not start a valid sequence (the size
// when the text is valid).
std::size_t first_invalid_utf8(std::string_view s) noexcept;

// Decodes bytes as UTF-8, replacing each maximal invalid subsequence with
// U+FFFD (the same substitution practice as the Unicode standard recommends).
std::string lossy_utf8(std::string_view bytes);

// Removes Unicode white space at both ends. Invalid bytes are never trimmed.
std::string_view trim(std::string_view s) noexcept;

// Number of scalar values in valid UTF-8 text (an invalid byte counts as one).
std::size_t scalar_count(std::string_view s) noexcept;

// The first `n` scalar values of valid UTF-8 text.
std::string_view cut_scalars(std::string_view s, std::size_t n) noexcept;

// A piece of `s` fit to be quoted in a message: its first `n` scalar values,
// "…" marking a cut, invalid bytes replaced as lossy_utf8 replaces them.
std::string quotable(std::string_view s, std::size_t n);

// Splits at line feeds, dropping one carriage return before each line feed.
// Calls `fn(line)` for each line; a final line without a line feed counts.
template <class Fn>
void for_each_line(std::string_view s, Fn&& fn) {
  std::size_t start = 0;
  while (start <= s.size()) {
    std::size_t nl = s.find('\n', start);
    if (nl == std::string_view::npos) {
      if (start < s.size()) fn(s.substr(start));
      return;
    }
    std::string_view line = s.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    fn(line);
    start = nl + 1;
  }
}

}  // namespace velmar::text
