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
//
// Nothing here waits long either: a service that owns its bus name but does
// not answer fails the operation after kAnswerTimeout (in all, not per call),
// with a message that says so.

#include <chrono>
#include <string>
#include <string_view>

#include "native/platform/secret_store.hpp"
#include "native/support/build_settings.hpp"

namespace velmar::platform {

class SecretServiceStore final : public SecretStore {
 public:
  static constexpr std::string_view kDefaultService = "com.corvane.deruzev";

  // The defaults address the application's session item (the demo build
  // names its own account, so it never touches a real session); tests may
  // pass other attribute values to work beside it. `answer_limit` is the
  // longest one read, write or remove waits (tests shorten it).
  explicit SecretServiceStore(std::string service = std::string(kDefaultService),
                              std::string account = build::kKeychainAccount,
                              std::chrono::seconds answer_limit = kAnswerTimeout);

  // The longest one read, write or remove waits for the Secret Service.
  static constexpr std::chrono::seconds kAnswerTimeout{5};
  // The message of an operation that ran out of `limit`.
  static std::string timeout_message(std::chrono::seconds limit = kAnswerTimeout) {
    return "the Secret Service did not answer within " + std::to_string(limit.count()) + " seconds";
  }

  Result<std::optional<std::string>> read() override;
  Status write(std::string_view data) override;
  Status remove() override;

 private:
  std::string service_;
  std::string account_;
  std::chrono::seconds answer_limit_;
};

}  // namespace velmar::platform
