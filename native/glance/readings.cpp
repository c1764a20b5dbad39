/*
 * Turns the gateway's loosely typed JSON into optional figures. reading_of_overview splits an
 * answer into profile, usage and keys; the first two go through present_number, the keys through
 * key_quotas, and both convert values with loose_number. Text takes a longer path: text_number
 * trims it, then hands it to prefixed_integer or decimal. Inside, NaN means "not a number"; the
 * callers test with isfinite, so neither NaN nor infinity reaches a Reading.
 */
#include "native/glance/readings.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "native/gateway/account.hpp"

namespace velmar::glance {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The white space and line ends the page's conversion trims (the ECMAScript
// StrWhiteSpaceChar set), as UTF-8.
constexpr std::array<std::string_view, 25> kWhiteSpace{
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81", "\xe2\x80\x82", "\xe2\x80\x83",
    "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89",
    "\xe2\x80\x8a", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80",
    "\xef\xbb\xbf"};

std::string_view trim_white(std::string_view text) {
  // Repeats whole passes until one removes nothing, since taking one space away can uncover
  // another that comes earlier in the table. For "\n \t5" the first pass drops the line end and
  // the space, the second the tab, and the third finds nothing. Spaces are matched as whole UTF-8
  // sequences, and the result still points into the caller's text.
  for (bool trimmed = true; trimmed && !text.empty();) {
    trimmed = false;
    for (std::string_view space : kWhiteSpace) {
      if (text.starts_with(space)) {
        text.remove_prefix(space.size());
        trimmed = true;
      }
      if (text.ends_with(space)) {
        text.remove_suffix(space.size());
        trimmed = true;
      }
    }
  }
  return text;
}

bool digit_of(char c, int base, int& value) {
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'a' && c <= 'z') {
    value = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'Z') {
    value = c - 'A' + 10;
  } else {
    return false;
  }
  // Letters get values up to 35, and the base decides: 'g' is 16, so it is no digit in base 16.
  return value < base;
}

// "0x1f", "0o17", "0b101": the integer, NaN when a digit is wrong.
double prefixed_integer(std::string_view digits, int base) {
  if (digits.empty()) return kNaN;
  double value = 0;
  for (char c : digits) {
    int digit = 0;
    if (!digit_of(c, base, digit)) return kNaN;
    // "1f" in base 16 goes 1, then 1 * 16 + 15 = 31. A double cannot overflow like an integer
    // here; a very long text grows to infinity.
    value = value * base + digit;
  }
  return value;
}

// A decimal literal: sign, digits with at most one point (at least one
// digit), then an exponent; or Infinity.
double decimal(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  // Only this exact spelling counts; "infinity" or "inf" has no digits and ends as NaN below.
  if (body == "Infinity")
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  std::size_t i = 0;
  // Counts digits on both sides of the point, so "5." and ".5" pass while "." and a lone sign do
  // not.
  std::size_t digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return kNaN;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
    const std::size_t start = j;
    while (j < body.size() && body[j] >= '0' && body[j] <= '9') ++j;
    // An exponent needs a digit: "1e" and "1e+" are refused as a whole, not read as 1.
    if (j == start) return kNaN;
    i = j;
  }
  // Anything left over spoils the text, so "12px" is NaN and not 12.
  if (i != body.size()) return kNaN;
  // from_chars takes neither a plus sign nor a leading point's missing zero
  // in every form: hand it the digits as the literal has them.
  std::string literal = "0";
  // The sign is already off `body`, so the extra zero is harmless: ".5" becomes "0.5" and "12"
  // becomes "012", which still reads as 12.
  literal.append(body);
  double value = 0;
  auto [end, error] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  if (end != literal.data() + literal.size()) return kNaN;
  if (error == std::errc::result_out_of_range) {
    // Too large is infinite; too small is zero.
    value = body.find_first_of("eE") != std::string_view::npos &&
                    body.find('-', body.find_first_of("eE")) != std::string_view::npos
                ? 0.0
                : std::numeric_limits<double>::infinity();
  }
  return negative ? -value : value;
}

// The page's Number() of a text.
double text_number(std::string_view text) {
  text = trim_white(text);
  // Text of white space alone is 0, not NaN.
  if (text.empty()) return 0;
  // A prefix needs at least one character after it, and no sign before it: "0x" and "-0x1f" both
  // go to decimal, which stops at the x and gives NaN.
  if (text.size() > 2 && text[0] == '0') {
    const char kind = text[1];
    if (kind == 'x' || kind == 'X') return prefixed_integer(text.substr(2), 16);
    if (kind == 'o' || kind == 'O') return prefixed_integer(text.substr(2), 8);
    if (kind == 'b' || kind == 'B') return prefixed_integer(text.substr(2), 2);
  }
  return decimal(text);
}

// Null for a missing member and for a source that is not an object, so callers can chain lookups.
// The pointer leads into `source` and lives no longer than it.
const Json* member(const Json& source, std::string_view name) {
  if (!source.is_object()) return nullptr;
  auto it = source.find(name);
  return it == source.end() ? nullptr : &*it;
}

// The order is the priority: the first name that gives a finite number wins.
constexpr std::array<std::string_view, 12> kUsageFields{
    "used_quota",  "used",       "usage", "usage_amount",      "total_usage", "total_actual_cost",
    "actual_cost", "total_cost", "cost",  "today_actual_cost", "consumed",    "consumed_quota"};

// What a key has used: the first usage figure on the key or its usage
// records (null counts as 0, an object does not count), as the keys page
// reads it.
std::optional<double> key_used(const Json& key) {
  // "usage" can be a figure or a record. For {"usage": {"total_cost": "2.5"}} the field loop skips
  // it as an object, then the second source yields 2.5. All names are tried on one source before
  // the next, so a null "used" on the key gives 0 even if a record below holds 3.
  const Json* sources[] = {&key, member(key, "usage"), member(key, "usage_stats"), member(key, "statistics")};
  for (const Json* source : sources) {
    if (source == nullptr || !source->is_object()) continue;
    for (std::string_view field : kUsageFields) {
      const Json* value = member(*source, field);
      if (value == nullptr || value->is_object()) continue;
      const double n = value->is_null() ? 0.0 : loose_number(*value);
      if (std::isfinite(n)) return n;
    }
  }
  return std::nullopt;
}

// The id as the page writes it (String(key.id)).
std::optional<std::string> key_id(const Json& key) {
  const Json* id = member(key, "id");
  if (id == nullptr) return std::nullopt;
  if (id->is_string()) return id->get<std::string>();
  // A number becomes its JSON text, so 42 and "42" give the same id.
  if (id->is_number_integer()) return id->dump();
  if (id->is_number()) return id->dump();
  return std::nullopt;
}

}  // namespace

double loose_number(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_string()) return text_number(value.get_ref<const std::string&>());
  // Null, arrays and objects end here; key_used turns null into 0 before it calls.
  return kNaN;
}

std::optional<double> present_number(const Json& source, std::initializer_list<std::string_view> names) {
  if (!source.is_object()) return std::nullopt;
  for (std::string_view name : names) {
    const Json* value = member(source, name);
    if (value == nullptr || value->is_null()) continue;
    // Only text of length zero is passed over; text of spaces goes on and counts as 0.
    if (value->is_string() && value->get_ref<const std::string&>().empty()) continue;
    const double n = loose_number(*value);
    // A member that does not convert does not end the search: with today_cost "n/a" and total_cost
    // 4, today_spend_of gets 4.
    if (std::isfinite(n)) return n;
  }
  return std::nullopt;
}

std::optional<double> balance_of(const Json& profile) {
  return present_number(profile, {"balance", "quota", "remaining_balance"});
}

std::optional<double> today_spend_of(const Json& usage) {
  return present_number(usage, {"today_cost", "cost_today", "total_cost"});
}

std::optional<double> requests_of(const Json& usage) {
  return present_number(usage, {"request_count", "total_requests", "requests"});
}

std::vector<KeyQuota> key_quotas(const Json& keys) {
  std::vector<KeyQuota> out;
  for (const Json* key : gateway::collect_key_items(keys)) {
    if (!key->is_object()) continue;
    const Json* quota = member(*key, "quota");
    if (quota == nullptr || quota->is_null()) continue;
    const double limit = loose_number(*quota);
    // A quota of zero or less, or one that is no number, sets no limit to measure against, so the
    // key is left out.
    if (!std::isfinite(limit) || limit <= 0) continue;
    auto id = key_id(*key);
    if (!id) continue;
    KeyQuota entry;
    entry.id = *id;
    const Json* name = member(*key, "name");
    entry.name = name != nullptr && name->is_string() && !name->get_ref<const std::string&>().empty()
                     ? name->get<std::string>()
                     : *id;
    entry.quota = limit;
    // May stay empty; the key is listed all the same, with its use unknown.
    entry.used = key_used(*key);
    out.push_back(std::move(entry));
  }
  return out;
}

Reading reading_of_overview(const Json& overview) {
  Reading reading;
  if (!overview.is_object()) return reading;
  // Stands in for a missing part: it is not an object, so present_number answers with nothing.
  static const Json kNull;
  const Json* profile = member(overview, "profile");
  const Json* usage = member(overview, "usage");
  const Json* keys = member(overview, "keys");
  reading.balance = balance_of(profile != nullptr ? *profile : kNull);
  reading.today_spend = today_spend_of(usage != nullptr ? *usage : kNull);
  reading.requests = requests_of(usage != nullptr ? *usage : kNull);
  // Set only when the answer has the member, so an empty list (no key with a quota) differs from
  // no list at all.
  if (keys != nullptr) reading.keys = key_quotas(*keys);
  return reading;
}

}  // namespace velmar::glance
