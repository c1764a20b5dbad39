/*
 * Turns system error numbers into readable text and tests failures for EEXIST.
 */
#include "native/platform/file_system.hpp"

#include <cerrno>

#include "native/support/error_text.hpp"

namespace velmar::platform {

std::string system_error_text(int error_number) {
  return error_text(error_number) + " (os error " + std::to_string(error_number) + ")";
}

// Rebuilt from a nonzero code because text may already end in the number.
std::string FileError::description() const { return code != 0 ? error_text(code) : text; }

bool FileError::name_taken() const { return code == EEXIST; }

}  // namespace velmar::platform
