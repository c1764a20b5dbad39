// toml-decode: reads TOML on standard input and writes it as tagged JSON
// (every scalar as {"type": ..., "value": "..."}) on standard output. Invalid
// input gives a message on standard error and exit code 1. With --print the
// parsed document is written back as TOML instead.

#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "apps/toml-decode/tagged.hpp"

int main(int argc, char** argv) {
  bool print = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--print") {
      print = true;
    } else {
      std::cerr << "usage: toml-decode [--print] < file.toml\n";
      return 2;
    }
  }
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  auto doc = velmar::toml::Document::parse(input);
  if (!doc) {
    std::cerr << "toml-decode: " << doc.error() << '\n';
    return 1;
  }
  if (print) {
    std::cout << doc->print();
  } else {
    std::cout << velmar::toml::tagged::of(doc->root()).dump(2) << '\n';
  }
  return std::cout.good() ? 0 : 1;
}
