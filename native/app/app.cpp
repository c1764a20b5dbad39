#include "native/app/app.hpp"

#include <iostream>
#include <string_view>

#include "native/app/shell.hpp"

namespace velmar::app {

int run_app(int argc, char** argv) {
  ShellOptions options;
#ifdef VELMAR_DEV_SHELL
  // Options of the developer shell. Everything else on the command line is
  // left to the shell (deep links; unknown options are ignored there).
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--automation") {
      options.automation = true;
    } else if (arg == "--unique") {
      options.unique = true;
    } else if (arg == "--gateway-origin" || arg == "--ca-file") {
      if (i + 1 >= argc) {
        std::cerr << "velmar-toolbox: option " << arg << " needs a value\n";
        return 2;
      }
      (arg == "--gateway-origin" ? options.gateway_origin : options.ca_file) = argv[++i];
    }
  }
#endif
  return run_shell(argc, argv, options);
}

}  // namespace velmar::app
