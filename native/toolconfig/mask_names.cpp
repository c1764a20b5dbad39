// The rules about names: which member names hold secrets, which count
// something, and which make a name/value pair.

#include <algorithm>
#include <array>
#include <span>

#include "native/toolconfig/mask.hpp"
#include "native/toolconfig/mask_internal.hpp"

namespace velmar::toolconfig {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_upper(c) || is_lower(c) || is_digit(c); }

std::string folded(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) out += lower(c);
  return out;
}

bool contains_any(std::string_view haystack, std::span<const std::string_view> needles) {
  return std::ranges::any_of(needles,
                             [haystack](std::string_view n) { return haystack.find(n) != std::string_view::npos; });
}

// Whether `word` (lower case) stands in `name` as a word of its own: between
// characters that are not letters or digits, or at a change from a small to
// a capital letter ("apiKey", "X-Key", "KEY", "db_pwd").
bool has_word(std::string_view name, std::string_view lowered, std::string_view word) {
  for (std::size_t i = lowered.find(word); i != std::string_view::npos; i = lowered.find(word, i + 1)) {
    const std::size_t end = i + word.size();
    const bool starts = i == 0 || !is_alnum(name[i - 1]) || (is_lower(name[i - 1]) && is_upper(name[i]));
    const bool ends = end == name.size() || !is_alnum(name[end]) || (is_lower(name[end - 1]) && is_upper(name[end]));
    if (starts && ends) return true;
  }
  return false;
}

}  // namespace

bool is_secret_name(std::string_view name) {
  const std::string lowered = folded(name);
  static constexpr std::array<std::string_view, 13> kParts{
      "apikey", "api_key",    "api-key",  "accesskey",  "privatekey",    "token", "secret",
      "passwd", "passphrase", "password", "credential", "authorization", "cookie"};
  if (contains_any(lowered, kParts)) return true;
  static constexpr std::array<std::string_view, 3> kWords{"key", "pwd", "auth"};
  return std::ranges::any_of(kWords, [&](std::string_view word) { return has_word(name, lowered, word); });
}

namespace masking {

bool is_count_name(std::string_view name) {
  const std::string lowered = folded(name);
  static constexpr std::array<std::string_view, 9> kCounts{"max",  "min",    "limit",   "count", "tokens",
                                                           "size", "length", "timeout", "budget"};
  return contains_any(lowered, kCounts);
}

bool is_pair_name_member(std::string_view name) {
  const std::string lowered = folded(name);
  return lowered == "name" || lowered == "key" || lowered == "header" || lowered == "id";
}

bool is_pair_value_member(std::string_view name) { return folded(name) == "value"; }

bool is_secret_option(std::string_view item) {
  return item.size() > 1 && item.front() == '-' && item.find('=') == std::string_view::npos &&
         item.find(' ') == std::string_view::npos && is_secret_name(item);
}

bool is_plain_literal(std::string_view raw) { return raw == "true" || raw == "false" || raw == "null"; }

bool is_number(std::string_view raw) {
  if (raw.empty()) return false;
  std::size_t i = raw.front() == '-' || raw.front() == '+' ? 1 : 0;
  if (i == raw.size() || !is_digit(raw[i])) return raw.substr(i) == "inf" || raw.substr(i) == "nan";
  return std::all_of(raw.begin() + static_cast<std::ptrdiff_t>(i), raw.end(),
                     [](char c) { return is_alnum(c) || c == '.' || c == '_' || c == '+' || c == '-'; }) &&
         std::none_of(raw.begin(), raw.end(), [](char c) { return c == ':' || c == 'T' || c == 't'; });
}

}  // namespace masking

}  // namespace velmar::toolconfig
