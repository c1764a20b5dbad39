#include "native/toolconfig/mask.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace velmar::toolconfig {

namespace {

constexpr std::string_view kBullet = "\u2022";
constexpr std::size_t kShortSecret = 12;
constexpr std::size_t kKeptHead = 5;
constexpr std::size_t kKeptTail = 4;
constexpr std::size_t kBullets = 8;

struct Range {
  std::size_t begin;
  std::size_t end;
};

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U; }

// Byte offsets where each UTF-8 character of `text` starts.
std::vector<std::size_t> character_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!is_continuation(text[i])) starts.push_back(i);
  }
  return starts;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_alnum(char c) { return is_upper(c) || is_lower(c) || (c >= '0' && c <= '9'); }

// Characters of a bare key: TOML's bare and dotted keys, environment names.
bool is_bare(char c) { return is_alnum(c) || c == '_' || c == '-' || c == '.' || c == '$'; }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A value that is no secret whatever its member's name (a count, a switch).
bool is_plain_literal(std::string_view value) {
  if (value == "true" || value == "false" || value == "null") return true;
  return !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == '_';
  });
}

// Ends a bare value: a blank, a line break, or what closes a value in an
// inline table or array.
bool ends_bare_value(char c) { return is_blank(c) || c == '\r' || c == '\n' || c == ',' || c == '}' || c == ']'; }

// Ends a value inside a string: a blank, a quote, or what separates the
// parameters of a query or a list of settings.
bool ends_inner_value(char c) {
  return is_blank(c) || c == '"' || c == '\'' || c == '&' || c == ';' || c == ',' || c == '\r' || c == '\n';
}

bool is_name_character(char c) { return is_alnum(c) || c == '_' || c == '-'; }

// Inside a string's content: "NAME=VALUE" and "NAME: VALUE" with a secret
// name, as in a query ("?apiKey=…"), a header written as one string
// ("x-api-key: …") or an option ("--token=…"). A "Bearer" or "Basic" value
// is left to the scheme rule below.
void values_inside_string(std::string_view text, Range content, std::vector<Range>& ranges) {
  std::size_t i = content.begin;
  while (i < content.end) {
    if (text[i] != '=' && text[i] != ':') {
      ++i;
      continue;
    }
    std::size_t name_begin = i;
    while (name_begin > content.begin && is_name_character(text[name_begin - 1])) --name_begin;
    std::size_t begin = i + 1;
    while (begin < content.end && is_blank(text[begin])) ++begin;
    std::size_t end = begin;
    while (end < content.end && !ends_inner_value(text[end])) ++end;
    const std::string_view value = text.substr(begin, end - begin);
    std::string folded;
    for (char c : value) folded += lower(c);
    if (name_begin < i && is_secret_name(text.substr(name_begin, i - name_begin)) && !value.empty() &&
        !is_plain_literal(value) && folded != "bearer" && folded != "basic") {
      ranges.push_back({begin, end});
      i = std::max(end, i + 1);
      continue;
    }
    ++i;
  }
}

// A command line's secret option, as an array item: "--api-key", "-token".
bool is_secret_flag(std::string_view item) {
  return item.size() > 1 && item.front() == '-' && item.find('=') == std::string_view::npos && is_secret_name(item);
}

// The key-and-value pairs of the text: a key (bare or quoted), "=" or ":",
// and a value (quoted, or bare up to a blank); a secret-named key's value is
// a range to mask.
void member_values(std::string_view text, std::vector<Range>& ranges) {
  enum class State { none, key, separator };
  State state = State::none;
  std::string key;
  // The item before was a secret option ("--api-key"): the next string in
  // the same list is its value.
  bool after_flag = false;
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto value = [&](Range range) {
    if (is_secret_name(key) && range.end > range.begin) ranges.push_back(range);
    state = State::none;
  };
  while (i < n) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      Range content{};
      std::size_t end = 0;
      const std::string_view triple = c == '"' ? R"(""")" : "'''";
      if (text.substr(i, 3) == triple) {
        const std::size_t close = text.find(triple, i + 3);
        content = {i + 3, close == std::string_view::npos ? n : close};
        end = close == std::string_view::npos ? n : close + 3;
      } else {
        std::size_t j = i + 1;
        while (j < n && text[j] != c && text[j] != '\n')
          j += (c == '"' && text[j] == '\\') ? std::size_t{2} : std::size_t{1};
        j = std::min(j, n);
        content = {i + 1, j};
        end = j < n && text[j] == c ? j + 1 : j;
      }
      const std::string_view item = text.substr(content.begin, content.end - content.begin);
      if (after_flag && content.end > content.begin) {
        ranges.push_back(content);
        state = State::none;
      } else if (state == State::separator) {
        value(content);
      } else {
        key.assign(item);
        state = State::key;
      }
      values_inside_string(text, content, ranges);
      after_flag = is_secret_flag(item);
      i = end;
      continue;
    }
    if (state == State::separator && !is_blank(c) && c != '\r' && c != '\n' && c != '{' && c != '[') {
      std::size_t j = i;
      while (j < n && !ends_bare_value(text[j])) ++j;
      if (!is_plain_literal(text.substr(i, j - i))) {
        value({i, j});
      } else {
        state = State::none;
      }
      after_flag = false;
      i = j;
      continue;
    }
    if (is_bare(c)) {
      std::size_t j = i;
      while (j < n && is_bare(text[j])) ++j;
      key.assign(text.substr(i, j - i));
      state = State::key;
      after_flag = false;
      i = j;
      continue;
    }
    if ((c == '=' || c == ':') && state == State::key) {
      state = State::separator;
    } else if (!is_blank(c)) {
      state = State::none;
    }
    if (!is_blank(c) && c != ',' && c != '\r' && c != '\n') after_flag = false;
    ++i;
  }
}

// Whatever follows "Bearer " up to a quote, a blank or the end of the line.
void bearer_values(std::string_view text, std::vector<Range>& ranges) {
  constexpr std::string_view kBearer = "bearer ";
  for (std::size_t i = 0; i + kBearer.size() <= text.size(); ++i) {
    bool found = true;
    for (std::size_t k = 0; k < kBearer.size() && found; ++k) found = lower(text[i + k]) == kBearer[k];
    if (!found) continue;
    const std::size_t begin = i + kBearer.size();
    std::size_t end = begin;
    while (end < text.size() && text[end] != '"' && text[end] != '\'' && !is_blank(text[end]) && text[end] != '\r' &&
           text[end] != '\n') {
      ++end;
    }
    if (end > begin) ranges.push_back({begin, end});
    i = end > i ? end - 1 : i;
  }
}

// Words shaped like a key or a token wherever they stand: "sk-…" and JSON
// web tokens ("eyJ…"), at the start of a word and at least six characters
// past the prefix.
void key_shaped_words(std::string_view text, std::vector<Range>& ranges) {
  constexpr std::array<std::string_view, 2> kPrefixes{"sk-", "eyJ"};
  constexpr std::size_t kMinimumTail = 6;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i > 0 && (is_alnum(text[i - 1]) || text[i - 1] == '_')) continue;
    for (std::string_view prefix : kPrefixes) {
      if (text.substr(i, prefix.size()) != prefix) continue;
      std::size_t end = i + prefix.size();
      while (end < text.size() && !ends_inner_value(text[end]) && text[end] != '{' && text[end] != '}' &&
             text[end] != '[' && text[end] != ']' && text[end] != '(' && text[end] != ')') {
        ++end;
      }
      if (end - i - prefix.size() >= kMinimumTail) ranges.push_back({i, end});
      i = end;
      break;
    }
  }
}

}  // namespace

std::string mask_secret(std::string_view secret) {
  const std::vector<std::size_t> starts = character_starts(secret);
  std::string bullets;
  for (std::size_t k = 0; k < kBullets; ++k) bullets += kBullet;
  if (starts.size() < kShortSecret) return bullets;
  const std::size_t head_end = starts[kKeptHead];
  const std::size_t tail_begin = starts[starts.size() - kKeptTail];
  return std::string(secret.substr(0, head_end)) + bullets + std::string(secret.substr(tail_begin));
}

bool is_secret_name(std::string_view name) {
  std::string folded;
  for (char c : name) folded += lower(c);
  constexpr std::array<std::string_view, 9> kNeedles{"apikey", "api_key",  "api-key",       "token",     "secret",
                                                     "passwd", "password", "authorization", "credential"};
  for (std::string_view needle : kNeedles) {
    if (folded.find(needle) != std::string::npos) return true;
  }
  // The word "key": between non-alphanumerics, or starting at a change from
  // a small to a capital letter.
  for (std::size_t i = 0; i + 3 <= name.size(); ++i) {
    if (folded.compare(i, 3, "key") != 0) continue;
    const bool starts = i == 0 || !is_alnum(name[i - 1]) || (is_lower(name[i - 1]) && is_upper(name[i]));
    const bool ends =
        i + 3 == name.size() || !is_alnum(name[i + 3]) || (is_lower(name[i + 2]) && is_upper(name[i + 3]));
    if (starts && ends) return true;
  }
  return false;
}

std::string mask_secrets(std::string_view text) {
  std::vector<Range> ranges;
  member_values(text, ranges);
  bearer_values(text, ranges);
  key_shaped_words(text, ranges);
  std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
  std::vector<Range> merged;
  for (const Range& r : ranges) {
    if (!merged.empty() && r.begin < merged.back().end) {
      merged.back().end = std::max(merged.back().end, r.end);
    } else {
      merged.push_back(r);
    }
  }
  std::string out;
  std::size_t at = 0;
  for (const Range& r : merged) {
    out.append(text.substr(at, r.begin - at));
    out += mask_secret(text.substr(r.begin, r.end - r.begin));
    at = r.end;
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace velmar::toolconfig
