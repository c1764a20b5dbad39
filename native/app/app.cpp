#include "native/app/app.hpp"

#include <cstring>

#include "native/app/shell.hpp"

namespace velmar::app {

int run_app(int argc, char** argv) {
  ShellOptions options;
#ifdef VELMAR_DEV_SHELL
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  }
#endif
  return run_shell(argc, argv, options);
}

}  // namespace velmar::app
