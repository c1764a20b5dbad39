#pragma once
// A certificate authority made fresh for a test run, with one server
// certificate for 127.0.0.1 and localhost. The CA certificate is written to a
// PEM file in a private temporary folder that is removed with the object.

#include <memory>
#include <string>

#include "tests/support/temp_dir.hpp"

namespace velmar::testing {

class TestCa {
 public:
  TestCa();

  // PEM file holding the CA certificate, to be trusted by the client.
  [[nodiscard]] const std::string& ca_file() const;
  // PEM texts of the server's certificate and private key.
  [[nodiscard]] const std::string& server_cert_pem() const;
  [[nodiscard]] const std::string& server_key_pem() const;

 private:
  test::TempDir dir_;
  std::string ca_file_;
  std::string cert_pem_;
  std::string key_pem_;
};

// One CA for the whole test program (making a key pair is slow).
inline const TestCa& shared_ca() {
  static const TestCa instance;
  return instance;
}

}  // namespace velmar::testing
