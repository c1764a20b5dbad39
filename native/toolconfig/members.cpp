/*
 * Sends reading and taking out of members to the TOML or JSON routines according to the text's
 * format, and answers plain text with a translated error. Two independent helpers complete it: a
 * hex SHA-256 digest of a text, and a one-line spelling of a member path.
 */
#include "native/toolconfig/members.hpp"

#include <openssl/sha.h>

#include <algorithm>
#include <array>

#include "native/support/i18n.hpp"

namespace velmar::toolconfig {

Result<Members> read_members(TextFormat format, const std::optional<std::string>& text) {
  switch (format) {
    case TextFormat::toml:
      return detail::read_toml_members(text);
    case TextFormat::json:
      return detail::read_json_members(text);
    case TextFormat::plain:
      break;
  }
  return fail(i18n::tr("该工具尚未提供配置适配器"));
}

Result<std::optional<std::string>> take_out_members(TextFormat format, const std::string& text, const TakeOut& plan,
                                                    const TextBound& bound) {
  switch (format) {
    case TextFormat::toml: {
      // The TOML text is edited in place: about the size of the file, but a
      // value put back from a backup may make it larger.
      auto taken = detail::take_out_toml(text, plan);
      // Checked on the result, not the input; exactly max_bytes still passes, and a failure or an
      // empty optional goes back unchanged.
      if (taken && *taken && (*taken)->size() > bound.max_bytes) return fail(bound.refusal);
      return taken;
    }
    case TextFormat::json:
      return detail::take_out_json(text, plan, bound);
    case TextFormat::plain:
      break;
  }
  return fail(i18n::tr("该工具尚未提供配置适配器"));
}

std::string sha256_hex(std::string_view text) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());  // NOLINT
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : digest) {
    // High half first, so byte 0x0A gives "0a" and the digest is 64 digits.
    hex += kHex[byte >> 4U];
    hex += kHex[byte & 0x0FU];
  }
  return hex;
}

std::string member_display(const MemberPath& path) {
  std::string out;
  for (const std::string& key : path) {
    if (!out.empty()) out += '.';
    // Quoting keeps paths distinct: keys a and b.c give a."b.c", not a.b.c. An empty key becomes
    // "".
    const bool bare = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
    if (bare) {
      out += key;
      continue;
    }
    out += '"';
    for (char c : key) {
      // Without the backslash's own escape, a key ending in one would appear to escape the closing
      // quote.
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out;
}

}  // namespace velmar::toolconfig
