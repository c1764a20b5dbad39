// The parser's bare literals: booleans, integers, floats, dates and times.

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "native/toml/parse_internal.hpp"

namespace velmar::toml::detail {
namespace {

// Digits with single underscores between them.
bool digits_ok(std::string_view s, bool (*digit)(char)) {
  // Testing both ends first keeps s[i - 1] and s[i + 1] in range below, as an underscore met in
  // the loop is never first or last. So 1_000 passes, while _1, 1_ and 1__0 fail.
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

// The month must be 1 to 12, as it indexes the table. By the leap rule February has 29 days in
// 2000 and 2024 but 28 in 1900.
int days_in_month(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return days[month - 1];
}

}  // namespace

// Bare literals: booleans, numbers, dates and times.
std::uint32_t Parser::scalar() {
  std::size_t a = pos_;
  while (pos_ < src_.size() && is_token(src_[pos_])) ++pos_;
  if (pos_ == a) unexpected("a value");
  // A date, a space and a time make one date-time.
  if (pos_ - a == 10 && src_[a + 4] == '-' && peek() == ' ' && is_digit(peek(1)) && is_digit(peek(2)) &&
      peek(3) == ':') {
    // Without a digit pair and a colon after the space, the token stays a plain date and the space
    // is left for the caller.
    ++pos_;
    while (pos_ < src_.size() && is_token(src_[pos_])) ++pos_;
  }
  std::string_view tok = src_.substr(a, pos_ - a);
  // Boolean is only the starting type; datetime's result or number replaces it for other literals.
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

// Only checks the text and classifies it: the fields are not stored, and the literal stays
// available through raw. The caller must pass at least 8 bytes, because s[2] is read unchecked.
// Errors point at the start of the token.
VType Parser::datetime(std::string_view s, std::size_t at) {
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
    // Second 60 is accepted for leap seconds, but hour 24 is not. num yields no negative values,
    // so upper bounds are enough.
    if (h > 23 || m > 59 || sec > 60) bad();
    if (i < s.size() && s[i] == '.') {
      ++i;
      std::size_t f = i;
      while (i < s.size() && is_digit(s[i])) ++i;
      // A dot needs at least one digit after it; the number of digits is not limited.
      if (i == f) bad();
    }
  };
  if (s[2] == ':') {
    time();
    // A time alone takes no offset: 07:32:00Z stops at 8 of 9 characters and fails.
    if (i != s.size()) bad();
    return VType::local_time;
  }
  int y = num(4);
  expect('-');
  int mo = num(2);
  expect('-');
  int d = num(2);
  // The month is tested before days_in_month uses it. 2023-02-29 fails here, as that February has
  // 28 days.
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

// Needs a non-empty token. The sign is split off first, then the special names, prefixed integers,
// decimal integers and floats are tried in that order. Prefixed integers must come before the
// search for an exponent, because 'e' is also a hexadecimal digit, as in 0xbeef.
void Parser::number(std::string_view tok, ValueRec& r, std::size_t at) {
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
    // A shorter body means that a sign was removed.
    if (body.size() != tok.size()) fail(at, "a sign is not allowed before a hexadecimal, octal or binary integer");
    unsigned base = body[1] == 'x' ? 16 : body[1] == 'o' ? 8 : 2;
    bool (*digit)(char) = base == 16 ? is_hex : base == 8 ? is_oct : is_bin;
    std::string_view digits = body.substr(2);
    if (!digits_ok(digits, digit)) bad();
    std::uint64_t value = 0;
    for (char c : digits) {
      if (c == '_') continue;
      // Setting bit 0x20 folds upper case to lower, so 'F' gives 'f' - 'a' + 10 = 15.
      unsigned d = is_digit(c) ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
      // The limit is rearranged so that it is tested before multiplying, and value cannot wrap.
      // 0x7FFFFFFFFFFFFFFF passes; 0x8000000000000000 fails at its last digit.
      if (value > (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - d) / base) {
        fail(at, "integer out of range");
      }
      value = value * base + d;
    }
    r.type = VType::integer;
    r.scalar.integer = static_cast<std::int64_t>(value);
    return;
  }
  // With no exponent or dot, npos makes substr take everything. For 6.02e23 the mantissa is 6.02
  // and whole is 6.
  std::size_t e = body.find_first_of("eE");
  std::string_view mantissa = body.substr(0, e);
  std::size_t dot = mantissa.find('.');
  std::string_view whole = mantissa.substr(0, dot);
  if (!digits_ok(whole, is_digit)) bad();
  if (whole.size() > 1 && whole[0] == '0') fail(at, "leading zeros are not allowed");
  if (dot == std::string_view::npos && e == std::string_view::npos) {
    // The negative range reaches one further: -9223372036854775808 is accepted,
    // 9223372036854775808 is not.
    std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    std::uint64_t value = 0;
    for (char c : whole) {
      if (c == '_') continue;
      auto d = static_cast<std::uint64_t>(c - '0');
      if (value > (limit - d) / 10) fail(at, "integer out of range");
      value = value * 10 + d;
    }
    r.type = VType::integer;
    // Negating while unsigned avoids signed overflow for the lowest value, whose magnitude has no
    // positive int64 form.
    r.scalar.integer = negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
    return;
  }
  // digits_ok rejects empty text, so 1. and 1.e5 fail.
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
  // from_chars does not accept underscores, so it gets a copy without them.
  std::string clean;
  clean.reserve(body.size());
  for (char c : body) {
    if (c != '_') clean += c;
  }
  double value = 0;
  auto [end, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), value);
  // No value is stored in this case, so the exponent's sign chooses: 1e400 becomes infinity and
  // 1e-400 becomes 0.
  if (ec == std::errc::result_out_of_range) {
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc() || end != clean.data() + clean.size()) {
    bad();
  }
  r.type = VType::floating;
  // The sign is applied last, which keeps -0.0 a negative zero.
  r.scalar.floating = negative ? -value : value;
}

}  // namespace velmar::toml::detail
