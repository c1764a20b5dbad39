// The rules about shapes: secrets a text shows by their form alone,
// wherever they stand (a value under a neutral name, a comment, a string
// that holds a whole command line or header).

#include <array>

#include "native/toolconfig/mask.hpp"
#include "native/toolconfig/mask_internal.hpp"

namespace velmar::toolconfig::masking {

namespace {

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_upper(c) || is_lower(c) || is_digit(c); }
bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_line_end(char c) { return c == '\n' || c == '\r'; }
bool is_quote(char c) { return c == '"' || c == '\'' || c == '`'; }
char lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// A key or token's characters.
bool is_token_char(char c) { return is_alnum(c) || c == '_' || c == '-'; }
// A name's characters: header and parameter names, options, environment names.
bool is_name_char(char c) { return is_alnum(c) || c == '_' || c == '-' || c == '.'; }

// Where a word starts: not right after a letter, digit or underscore.
bool at_word_start(std::string_view t, std::size_t i) { return i == 0 || !(is_alnum(t[i - 1]) || t[i - 1] == '_'); }

// The end of a value that runs up to white space, a quote or an escape.
std::size_t value_end(std::string_view t, std::size_t i) {
  while (i < t.size() && !is_blank(t[i]) && !is_line_end(t[i]) && !is_quote(t[i]) && t[i] != '\\') ++i;
  return i;
}

bool starts_with_folded(std::string_view t, std::size_t i, std::string_view lowered) {
  if (t.size() - i < lowered.size()) return false;
  for (std::size_t k = 0; k < lowered.size(); ++k) {
    if (lower(t[i + k]) != lowered[k]) return false;
  }
  return true;
}

struct KeyForm {
  std::string_view prefix;
  std::size_t min_tail;  // characters after the prefix
  bool dots = false;     // dots belong to the token (JSON web tokens)
};

// Well-known forms of keys and tokens, by their prefix. The tails are long
// enough that words of prose ("sk-short", "task-runner") stay.
constexpr std::array<KeyForm, 27> kKeyForms{{
    {"sk-", 6},    {"sk_live_", 8},   {"sk_test_", 8},     {"rk_live_", 8}, {"rk_test_", 8}, {"AIza", 30},
    {"ghp_", 20},  {"gho_", 20},      {"ghu_", 20},        {"ghs_", 20},    {"ghr_", 20},    {"github_pat_", 20},
    {"xai-", 16},  {"ctx7sk-", 8},    {"glpat-", 16},      {"xoxb-", 10},   {"xoxp-", 10},   {"xoxa-", 10},
    {"xoxr-", 10}, {"xoxs-", 10},     {"xoxe-", 10},       {"hf_", 20},     {"npm_", 20},    {"gsk_", 20},
    {"pypi-", 20}, {"eyJ", 10, true}, {"ya29.", 20, true},
}};

// Keys and tokens of a well-known form, and cloud access key ids
// (AKIA/ASIA followed by sixteen capitals and digits).
void key_forms(std::string_view t, std::size_t base, Ranges& out) {
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (!at_word_start(t, i) || !is_alnum(t[i])) continue;
    if ((t.compare(i, 4, "AKIA") == 0 || t.compare(i, 4, "ASIA") == 0) && t.size() - i >= 20) {
      std::size_t end = i + 4;
      while (end < t.size() && end < i + 20 && (is_upper(t[end]) || is_digit(t[end]))) ++end;
      if (end == i + 20 && (end == t.size() || !is_alnum(t[end]))) {
        out.push_back({base + i, base + end});
        i = end - 1;
        continue;
      }
    }
    for (const KeyForm& form : kKeyForms) {
      if (t.compare(i, form.prefix.size(), form.prefix) != 0) continue;
      std::size_t end = i + form.prefix.size();
      while (end < t.size() && (is_token_char(t[end]) || (form.dots && t[end] == '.'))) ++end;
      if (end - i - form.prefix.size() >= form.min_tail) out.push_back({base + i, base + end});
      i = end - 1;
      break;
    }
  }
}

// The password of a URL's user part: scheme://user:PASSWORD@host.
void url_passwords(std::string_view t, std::size_t base, Ranges& out) {
  std::size_t at = 0;
  while ((at = t.find("://", at)) != std::string_view::npos) {
    std::size_t begin = at + 3;
    std::size_t k = begin;
    std::size_t colon = std::string_view::npos;
    while (k < t.size() && t[k] != '@' && t[k] != '/' && t[k] != '?' && t[k] != '#' && !is_blank(t[k]) &&
           !is_line_end(t[k]) && !is_quote(t[k]) && t[k] != '\\' && t[k] != '<' && t[k] != '>') {
      if (t[k] == ':' && colon == std::string_view::npos) colon = k;
      ++k;
    }
    if (k < t.size() && t[k] == '@' && colon != std::string_view::npos && colon + 1 < k) {
      out.push_back({base + colon + 1, base + k});
    }
    at = k > at + 3 ? k : at + 3;
  }
}

// The body of a private key block, up to its end line (or the end of the
// text when it has none).
void private_key_blocks(std::string_view t, std::size_t base, Ranges& out) {
  constexpr std::string_view kBegin = "-----BEGIN ";
  constexpr std::string_view kDashes = "-----";
  std::size_t at = 0;
  while ((at = t.find(kBegin, at)) != std::string_view::npos) {
    const std::size_t label = at + kBegin.size();
    const std::size_t label_end = t.find(kDashes, label);
    if (label_end == std::string_view::npos) return;
    const std::string_view name = t.substr(label, label_end - label);
    const std::size_t body = label_end + kDashes.size();
    if (name.find("PRIVATE KEY") == std::string_view::npos || name.find('\n') != std::string_view::npos) {
      at = body;
      continue;
    }
    std::size_t end = t.find("-----END", body);
    if (end == std::string_view::npos) end = t.size();
    if (end > body) out.push_back({base + body, base + end});
    at = end;
  }
}

// A secret option of a command line and its value: "--api-key VALUE",
// "-token VALUE", "--password=VALUE".
void option_values(std::string_view t, std::size_t base, Ranges& out) {
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '-' || (i > 0 && !is_blank(t[i - 1]) && !is_quote(t[i - 1]) && t[i - 1] != '[' && t[i - 1] != ',')) {
      continue;
    }
    std::size_t end = i;
    while (end < t.size() && is_token_char(t[end])) ++end;
    const std::string_view option = t.substr(i, end - i);
    if (!is_secret_option(option)) {
      i = end > i ? end - 1 : i;
      continue;
    }
    std::size_t begin = end;
    if (begin < t.size() && t[begin] == '=') {
      ++begin;
    } else {
      while (begin < t.size() && is_blank(t[begin])) ++begin;
      if (begin == end || (begin < t.size() && t[begin] == '-')) {
        i = end - 1;
        continue;
      }
    }
    std::size_t value = begin;
    if (value < t.size() && (t[value] == '"' || t[value] == '\'')) {
      // A quoted value within the line: up to its closing quote.
      const char quote = t[value];
      std::size_t close = value + 1;
      while (close < t.size() && t[close] != quote && !is_line_end(t[close])) ++close;
      if (close > value + 1) out.push_back({base + value + 1, base + close});
      i = close < t.size() ? close : t.size() - 1;
      continue;
    }
    const std::size_t stop = value_end(t, value);
    if (stop > value) out.push_back({base + value, base + stop});
    i = stop > i ? stop - 1 : i;
  }
}

constexpr std::array<std::string_view, 6> kSchemes{"bearer", "basic", "token", "digest", "bot", "apikey"};

// The length of an authorisation scheme word and its blanks at `i`, or 0.
std::size_t scheme_at(std::string_view t, std::size_t i) {
  for (std::string_view scheme : kSchemes) {
    if (!starts_with_folded(t, i, scheme)) continue;
    std::size_t k = i + scheme.size();
    if (k == t.size() || !is_blank(t[k])) continue;
    while (k < t.size() && is_blank(t[k])) ++k;
    return k - i;
  }
  return 0;
}

// "NAME: VALUE" with a secret or cookie name: a header written out
// ("x-api-key: …", "Authorization: token …", "Cookie: …"); the value runs to
// the end of its line or string, and a scheme word before it stays.
// "NAME=VALUE" with a secret name: a query parameter, an environment line or
// an option; the value runs up to a blank, a quote, "&" or ";".
void named_values(std::string_view t, std::size_t base, Ranges& out) {
  std::size_t i = 0;
  while (i < t.size()) {
    const char c = t[i];
    if (c != ':' && c != '=') {
      ++i;
      continue;
    }
    std::size_t name_begin = i;
    while (name_begin > 0 && is_name_char(t[name_begin - 1])) --name_begin;
    const std::string_view name = t.substr(name_begin, i - name_begin);
    if (name.empty() || !is_secret_name(name)) {
      ++i;
      continue;
    }
    std::size_t begin = i + 1;
    std::size_t end = begin;
    if (c == ':') {
      while (begin < t.size() && is_blank(t[begin])) ++begin;
      begin += scheme_at(t, begin);
      end = begin;
      while (end < t.size() && !is_line_end(t[end]) && t[end] != '"' && t[end] != '\'' && t[end] != '\\') ++end;
      while (end > begin && is_blank(t[end - 1])) --end;
    } else {
      while (end < t.size() && !is_blank(t[end]) && !is_line_end(t[end]) && !is_quote(t[end]) && t[end] != '&' &&
             t[end] != ';' && t[end] != '\\') {
        ++end;
      }
      const std::string_view value = t.substr(begin, end - begin);
      if (is_plain_literal(value) || (is_number(value) && is_count_name(name))) end = begin;
    }
    if (end > begin) out.push_back({base + begin, base + end});
    i = end > i ? end : i + 1;
  }
}

// The credentials after "Bearer" or "Basic" anywhere (prose is spared: a
// Basic value is only a word of base64 of eight characters or more).
void scheme_tokens(std::string_view t, std::size_t base, Ranges& out) {
  for (std::size_t i = 0; i < t.size(); ++i) {
    const bool bearer = starts_with_folded(t, i, "bearer");
    const bool basic = !bearer && starts_with_folded(t, i, "basic");
    if ((!bearer && !basic) || !at_word_start(t, i)) continue;
    std::size_t begin = i + (bearer ? 6 : 5);
    if (begin == t.size() || !is_blank(t[begin])) continue;
    while (begin < t.size() && is_blank(t[begin])) ++begin;
    std::size_t end = value_end(t, begin);
    if (basic) {
      std::size_t k = begin;
      while (k < end && (is_alnum(t[k]) || t[k] == '+' || t[k] == '/' || t[k] == '=')) ++k;
      if (k != end || end - begin < 8) end = begin;
    }
    if (end > begin) out.push_back({base + begin, base + end});
    i = end > i ? end - 1 : i;
  }
}

}  // namespace

void shape_ranges(std::string_view text, std::size_t base, Ranges& out) {
  key_forms(text, base, out);
  url_passwords(text, base, out);
  private_key_blocks(text, base, out);
  option_values(text, base, out);
  named_values(text, base, out);
  scheme_tokens(text, base, out);
}

}  // namespace velmar::toolconfig::masking
