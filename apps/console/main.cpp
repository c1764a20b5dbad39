// velmar-console: the command surface on JSON lines (see native/console).

#include <iostream>
#include <string>
#include <vector>

#include "native/console/console.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto options = velmar::console::parse_options(args);
  if (!options) {
    std::cerr << "velmar-console: " << options.error() << '\n';
    return 2;
  }
  // Called before anything is read from or written to the standard streams, since its effect after
  // that is implementation-defined; C++ and C streams then buffer independently of each other.
  std::ios::sync_with_stdio(false);
  return velmar::console::run(*options, velmar::platform::Environment::from_process(), std::cin, std::cout);
}
