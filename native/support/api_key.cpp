/*
 * Checks key length in bytes, then looks for forbidden characters.
 */
#include "native/support/api_key.hpp"

namespace velmar::api_key {

bool is_valid(std::string_view trimmed) noexcept {
  if (trimmed.size() < kMinBytes || trimmed.size() > kMaxBytes) return false;
  // The length 3 keeps the NUL in the searched set.
  return trimmed.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace velmar::api_key
