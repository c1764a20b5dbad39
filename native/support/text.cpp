/*
 * Decodes, checks, repairs and cuts UTF-8 held as bytes. Most functions step through the text with
 * decode_scalar, which moves `pos` past one scalar, or returns nothing and leaves `pos` where it
 * was. The loops differ in what they do on failure: the validity checks stop, lossy_utf8 replaces
 * the broken stretch, and counting and cutting step over a single byte.
 */
#include "native/support/text.hpp"

namespace velmar::text {

bool is_unicode_whitespace(char32_t c) noexcept {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

// Plain char may be signed; without the cast, bytes from 0x80 up could compare as negative
// numbers.
unsigned char byte_at(std::string_view s, std::size_t i) noexcept { return static_cast<unsigned char>(s[i]); }

bool is_continuation(unsigned char b) noexcept { return (b & 0xC0U) == 0x80U; }

// Length of the longest prefix at `pos` that could still start a valid
// sequence (at least 1). Used to find the maximal invalid subpart.
std::size_t invalid_prefix_length(std::string_view s, std::size_t pos) noexcept {
  const unsigned char b0 = byte_at(s, pos);
  std::size_t need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  std::size_t len = 1;
  // With F0 9F 98 followed by "A" the result is 3, so lossy_utf8 writes one replacement for the
  // three bytes. E0 80 gives 1, because 80 is below the lower bound for E0.
  for (std::size_t k = 0; k < need && pos + len < s.size(); ++k) {
    const unsigned char b = byte_at(s, pos + len);
    const bool ok = (k == 0) ? (b >= lo && b <= hi) : is_continuation(b);
    if (!ok) break;
    ++len;
  }
  return len;
}

}  // namespace

std::optional<char32_t> decode_scalar(std::string_view s, std::size_t& pos) noexcept {
  if (pos >= s.size()) return std::nullopt;
  const unsigned char b0 = byte_at(s, pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  std::size_t need = 0;
  char32_t c = 0;
  // Bounds for the second byte alone. E0 and F0 raise the lower one to refuse overlong forms, ED
  // lowers the upper one to refuse surrogates, and F4 lowers it to stay within U+10FFFF.
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1FU;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0FU;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07U;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return std::nullopt;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (s.size() - pos <= need) return std::nullopt;
  for (std::size_t k = 1; k <= need; ++k) {
    const unsigned char b = byte_at(s, pos + k);
    if (k == 1 ? (b < lo || b > hi) : !is_continuation(b)) return std::nullopt;
    // Each continuation byte adds six bits: E4 B8 AD goes from 0x4 to 0x138 to 0x4E2D.
    c = (c << 6U) | (b & 0x3FU);
  }
  pos += need + 1;
  return c;
}

// The caller must pass a scalar value, as surrogates and values above U+10FFFF are not checked
// for. U+00E9 becomes C3 A9.
void append_utf8(std::string& out, char32_t c) {
  auto put = [&out](unsigned v) { out.push_back(static_cast<char>(v)); };
  const auto u = static_cast<unsigned>(c);
  if (u < 0x80) {
    put(u);
  } else if (u < 0x800) {
    put(0xC0U | (u >> 6U));
    put(0x80U | (u & 0x3FU));
  } else if (u < 0x10000) {
    put(0xE0U | (u >> 12U));
    put(0x80U | ((u >> 6U) & 0x3FU));
    put(0x80U | (u & 0x3FU));
  } else {
    put(0xF0U | (u >> 18U));
    put(0x80U | ((u >> 12U) & 0x3FU));
    put(0x80U | ((u >> 6U) & 0x3FU));
    put(0x80U | (u & 0x3FU));
  }
}

bool is_valid_utf8(std::string_view s) noexcept {
  std::size_t pos = 0;
  while (pos < s.size()) {
    if (!decode_scalar(s, pos)) return false;
  }
  return true;
}

std::size_t first_invalid_utf8(std::string_view s) noexcept {
  std::size_t pos = 0;
  while (pos < s.size()) {
    if (!decode_scalar(s, pos)) return pos;
  }
  // Equals s.size() when the whole text is valid.
  return pos;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t start = pos;
    if (decode_scalar(bytes, pos)) {
      out.append(bytes.substr(start, pos - start));
    } else {
      out.append("\xEF\xBF\xBD");
      // The length is at least 1, so the loop always moves on.
      pos += invalid_prefix_length(bytes, pos);
    }
  }
  return out;
}

std::string_view trim(std::string_view s) noexcept {
  // Leading white space.
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    auto c = decode_scalar(s, next);
    if (!c || !is_unicode_whitespace(*c)) break;
    begin = next;
  }
  // Trailing white space: step back to the start of the last scalar.
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && is_continuation(byte_at(s, start))) --start;
    std::size_t next = start;
    auto c = decode_scalar(s, next);
    // `next != end` catches stray continuation bytes: in 20 80 the step back reaches the space,
    // but decoding ends before 80, so nothing is trimmed.
    if (!c || next != end || !is_unicode_whitespace(*c)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::size_t scalar_count(std::string_view s) noexcept {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < s.size()) {
    // A broken byte counts as one, so a lone E4 B8 counts as 2 although lossy_utf8 shows one
    // replacement.
    if (!decode_scalar(s, pos)) ++pos;
    ++count;
  }
  return count;
}

std::string_view cut_scalars(std::string_view s, std::size_t n) noexcept {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n && pos < s.size(); ++i) {
    if (!decode_scalar(s, pos)) ++pos;
  }
  return s.substr(0, pos);
}

std::string quotable(std::string_view s, std::size_t n) {
  // The cut comes before the repair, so `n` counts scalars and broken bytes of the original text.
  // The ellipsis is extra: "abcd" with n = 2 gives "ab…".
  const std::string_view piece = cut_scalars(s, n);
  std::string out = lossy_utf8(piece);
  if (piece.size() < s.size()) out += "…";
  return out;
}

}  // namespace velmar::text
