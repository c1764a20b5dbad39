/*
 * Scans the arguments once, left to right, into a ShellOptions; an option given twice keeps its
 * last value.
 */
#include "native/app/shell_options.hpp"

#include <string_view>

namespace velmar::app {

Result<ShellOptions> read_shell_options(std::span<const char* const> args) {
  ShellOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--automation") {
      options.automation = true;
    } else if (arg == "--unique") {
      options.unique = true;
    } else if (arg == "--gateway-origin" || arg == "--ca-file") {
      // The value is consumed along with its option, so it is not read as an option itself.
      if (i + 1 >= args.size()) return fail("option " + std::string(arg) + " needs a value");
      (arg == "--gateway-origin" ? options.gateway_origin : options.ca_file) = args[++i];
    }
  }
  return options;
}

}  // namespace velmar::app
