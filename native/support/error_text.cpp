#include "native/support/error_text.hpp"

#include <array>
#include <cstring>

namespace velmar {

std::string error_text(int error_number) {
  std::array<char, 256> buffer{};
  // The GNU variant returns a pointer that may or may not be the buffer.
  const char* description = strerror_r(error_number, buffer.data(), buffer.size());
  return description;
}

}  // namespace velmar
