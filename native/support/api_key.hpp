#pragma once
// The one rule for an API key the user hands us, shared by the key test and
// the configuration writers: once trimmed, 8 to 8192 bytes of UTF-8 and no
// line break or NUL. The key travels in a header line and is written into
// the tools' files, where a line break would end the value early and let the
// rest of it add headers or settings of its own.

#include <cstddef>
#include <string_view>

#include "native/support/i18n.hpp"

namespace velmar::api_key {

inline constexpr std::size_t kMinBytes = 8;
inline constexpr std::size_t kMaxBytes = 8192;

// The text of a key that breaks the rule.
inline constexpr std::string_view kInvalidText = i18n::N_("API Key 格式无效");

// True when the (already trimmed) key meets the rule.
bool is_valid(std::string_view trimmed) noexcept;

}  // namespace velmar::api_key
