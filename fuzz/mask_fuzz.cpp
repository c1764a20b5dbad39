// libFuzzer target for the masker of configuration texts: any text, read as
// TOML, JSON or neither (chosen by the first byte), is masked without a
// crash; valid UTF-8 stays valid UTF-8; and a key written anywhere as a word
// of its own never comes out whole.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "native/support/text.hpp"
#include "native/toolconfig/mask.hpp"

namespace {

using velmar::toolconfig::mask_secrets;
using velmar::toolconfig::TextFormat;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr std::string_view kCanary = " sk-CANARY0123456789abcdefghij ";
// What of the canary must never be shown: all but its first five and last
// four characters.
constexpr std::string_view kCanaryMiddle = "NARY0123456789abcdef";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto format = static_cast<TextFormat>(data[0] % 3);
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string masked = mask_secrets(text, format);
  if (!velmar::text::is_valid_utf8(text)) return 0;
  check(velmar::text::is_valid_utf8(masked));

  // The canary, put in at a place the input chooses (an input that already
  // holds its middle proves nothing).
  if (text.find(kCanaryMiddle) != std::string_view::npos) return 0;
  const std::size_t at = (static_cast<std::size_t>(data[0]) * 131U) % (text.size() + 1);
  std::string planted = std::string(text.substr(0, at)) + std::string(kCanary) + std::string(text.substr(at));
  if (!velmar::text::is_valid_utf8(planted)) return 0;
  check(mask_secrets(planted, format).find(kCanaryMiddle) == std::string::npos);
  return 0;
}
