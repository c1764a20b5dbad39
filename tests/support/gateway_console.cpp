/*
 * Builds the argument list that points a console at a test gateway, and boils a JSON answer down
 * to one comparable line.
 */
#include "tests/support/gateway_console.hpp"

#include "tests/support/test_ca.hpp"

namespace velmar::testing {

std::vector<std::string> gateway_options(const std::string& origin, const std::vector<std::string>& more) {
  std::vector<std::string> options{"--gateway-origin", origin, "--ca-file", shared_ca().ca_file()};
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

std::string shown(const OrderedJson& answer) {
  // "ok" is tested before "error", so {"ok":[]} gives "ok []".
  if (answer.contains("ok")) return "ok " + answer.at("ok").dump();
  if (answer.contains("error")) return "error " + answer.at("error").get<std::string>();
  return "? " + answer.dump();
}

}  // namespace velmar::testing
