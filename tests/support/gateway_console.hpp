#pragma once
// The command console against the HTTPS test server: the options that point
// it at a gateway and make it trust the test certificate authority, and the
// short form of an answer that the console tests compare.
//
// These consoles keep the session in the Secret Service, so the test cases
// that use them run under tests/vault/run-with-keyring.sh (CMake:
// velmar_add_keyring_tests in tests/CMakeLists.txt).

#include <string>
#include <vector>

#include "native/support/json.hpp"

namespace velmar::testing {

// --gateway-origin ORIGIN --ca-file <the shared test CA's file>, then `more`.
std::vector<std::string> gateway_options(const std::string& origin, const std::vector<std::string>& more = {});

// "ok " + the result as JSON, "error " + the text, or "? " + the whole line.
std::string shown(const OrderedJson& answer);

}  // namespace velmar::testing
