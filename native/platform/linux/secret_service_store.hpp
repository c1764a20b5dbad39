#pragma once
// The session item in the freedesktop Secret Service (GNOME Keyring, KWallet
// and others), through libsecret. The item is found by two attributes,
// `service` and `account`, whatever schema name it was stored with, so
// `secret-tool lookup service com.corvane.deruzev account velmar-session`
// reaches it too.
//
// A read or a write that finds what it needs locked (after an automatic
// login the login keyring often is) asks the Secret Service to unlock it: the
// desktop shows its own prompt, as for any GNOME application, and the calling
// thread waits for the user's answer up to the unlock limit, one prompt at a
// time in the process. A dismissed prompt and one left unanswered fail with
// texts of their own; a removal (logout) never prompts. A missing Secret
// Service is a failure, never a reason to keep the data somewhere else.
//
// Nothing else waits long: a service that owns its bus name but does not
// answer fails the operation after kAnswerTimeout (in all, not per call),
// with a message that says so.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "native/platform/secret_store.hpp"
#include "native/support/build_settings.hpp"

namespace velmar::platform {

class SecretServiceStore final : public SecretStore {
 public:
  static constexpr std::string_view kDefaultService = "com.corvane.deruzev";

  // The defaults address the application's session item (the demo build
  // names its own account, so it never touches a real session); tests may
  // pass other attribute values to work beside it. `answer_limit` is the
  // longest one read, write or remove waits for the service, `unlock_limit`
  // the longest it waits for the user's answer to an unlock prompt (tests
  // shorten both).
  explicit SecretServiceStore(std::string service = std::string(kDefaultService),
                              std::string account = build::kKeychainAccount,
                              std::chrono::seconds answer_limit = kAnswerTimeout,
                              std::chrono::seconds unlock_limit = kUnlockTimeout);

  // The longest one read, write or remove waits for the Secret Service.
  static constexpr std::chrono::seconds kAnswerTimeout{5};
  // The longest a read or write waits for the user to answer the unlock
  // prompt (and for another operation's prompt to end first).
  static constexpr std::chrono::seconds kUnlockTimeout{120};
  // The message of an operation that ran out of `limit`.
  static std::string timeout_message(std::chrono::seconds limit = kAnswerTimeout) {
    return "the Secret Service did not answer within " + std::to_string(limit.count()) + " seconds";
  }

  Result<std::optional<std::string>> read() override;
  Status write(std::string_view data) override;
  Status remove() override;

 private:
  // Asks the service to unlock the objects at `paths` and waits for the
  // user's answer.
  [[nodiscard]] Status unlock(const std::vector<std::string>& paths) const;

  std::string service_;
  std::string account_;
  std::chrono::seconds answer_limit_;
  std::chrono::seconds unlock_limit_;
};

}  // namespace velmar::platform
