#pragma once
// The session item in the freedesktop Secret Service (GNOME Keyring, KWallet
// and others), through libsecret. The item is found by two attributes,
// `service` and `account`, whatever schema name it was stored with, so
// `secret-tool lookup service com.corvane.deruzev account velmar-session`
// reaches it too.
//
// Nothing here ever asks the user anything: a locked collection is reported
// as a failure instead of opening an unlock prompt, and a missing Secret
// Service is a failure, never a reason to keep the data somewhere else.

#include <string>

#include "native/platform/secret_store.hpp"
#include "native/support/build_settings.hpp"

namespace velmar::platform {

class SecretServiceStore final : public SecretStore {
 public:
  // The defaults address the application's session item (the demo build
  // names its own account, so it never touches a real session); tests may
  // pass other attribute values to work beside it.
  explicit SecretServiceStore(std::string service = "com.corvane.deruzev",
                              std::string account = build::kKeychainAccount);

  Result<std::optional<std::string>> read() override;
  Status write(std::string_view data) override;
  Status remove() override;

 private:
  std::string service_;
  std::string account_;
};

}  // namespace velmar::platform
