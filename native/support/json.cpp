#include "native/support/json.hpp"

#include <string_view>

namespace velmar {

std::string json_error_message(const char* what) {
  std::string_view message(what);
  if (message.starts_with("[json.exception.")) {
    const std::size_t end = message.find("] ");
    if (end != std::string_view::npos) message.remove_prefix(end + 2);
  }
  return std::string(message);
}

}  // namespace velmar
