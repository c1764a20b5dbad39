#include "native/app/app.hpp"

#include <iostream>
#include <span>

#include "native/app/gtk/shell.hpp"

namespace velmar::app {

int run_app(int argc, char** argv) {
  ShellOptions options;
#ifdef VELMAR_DEV_SHELL
  // Options of the developer shell; everything else on the command line is
  // left to the shell.
  auto read = read_shell_options(std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
  if (!read) {
    std::cerr << "velmar-toolbox: " << read.error() << '\n';
    return 2;
  }
  options = std::move(*read);
#endif
  return run_shell(argc, argv, options);
}

}  // namespace velmar::app
