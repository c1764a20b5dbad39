#pragma once
// Browser sign-in: OAuth 2.0 authorisation code with PKCE (S256). The app
// opens the gateway's authorisation page in the system browser and waits for
// the callback "zanthor://oauth/callback?code=...&state=...".

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "native/platform/event_sink.hpp"
#include "native/platform/launcher.hpp"
#include "native/platform/secret_store.hpp"
#include "native/support/i18n.hpp"
#include "native/support/json.hpp"
#include "native/support/result.hpp"
#include "native/support/wire.hpp"

namespace velmar::auth {

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;
// Fills the buffer from the system's secure random source.
using RandomSource = std::function<Status(std::span<unsigned char>)>;
// Sends the token request to the gateway (the command layer passes
// gateway::exchange_sign_in_code) and answers the response's data value or
// the gateway error text.
using TokenExchange = std::function<Result<Json>(const Json& body)>;

inline constexpr std::string_view kClientId = "zanthor-desktop";
inline constexpr std::string_view kRedirectUri = "zanthor://oauth/callback";
inline constexpr std::string_view kScope = "account";
inline constexpr std::chrono::seconds kLoginLifetime{600};

// start_browser_login's answer.
struct BrowserSignIn {
  std::string state;
};
constexpr auto wire_description(wire::Of<BrowserSignIn> /*tag*/) {
  return wire::record("BrowserSignIn", "A browser sign-in that has started.",
                      wire::member("state", &BrowserSignIn::state));
}

// What the event a browser sign-in ends with tells the page: success and the
// gateway's user record (null when the exchange gave none), or the failure's
// text.
struct SignInCompleted {
  bool success = false;
  Json user;
  std::optional<std::string> error;
};
constexpr auto wire_description(wire::Of<SignInCompleted> /*tag*/) {
  return wire::record("SignInCompleted",
                      "The end of a browser sign-in: success and the user (null when the gateway sent none), or "
                      "the failure's text.",
                      wire::member("success", &SignInCompleted::success), wire::member("user", &SignInCompleted::user),
                      wire::member("error", &SignInCompleted::error));
}

inline constexpr Event<SignInCompleted> kCompletedEvent{"oauth://completed"};

// Every event of the browser sign-in, for the event table.
inline EventTable sign_in_events() { return {kCompletedEvent.spec()}; }

struct PendingLogin {
  std::string state;
  std::string code_verifier;
  std::chrono::steady_clock::time_point expires_at;
  // The authorisation page's address that was opened: it carries the state
  // and the code challenge, never the verifier.
  std::string address;
};

// The one browser sign-in waiting for its callback, under a lock that is
// held only for short reads and changes, never across a wait.
class NativeAuthState {
 public:
  explicit NativeAuthState(MonotonicClock clock = std::chrono::steady_clock::now, RandomSource random = system_random);

  // getentropy; the error is the system's message.
  static Status system_random(std::span<unsigned char> buffer);

  [[nodiscard]] std::chrono::steady_clock::time_point now() const { return clock_(); }
  [[nodiscard]] Status fill_random(std::span<unsigned char> buffer) const { return random_(buffer); }

  // Runs `fn(pending)` under the lock. Fails when the lock is unusable: an
  // earlier holder failed (threw) while holding it.
  template <class Fn>
  auto with_lock(Fn&& fn) -> Result<decltype(fn(std::declval<std::optional<PendingLogin>&>()))> {
    std::lock_guard lock(mutex_);
    if (poisoned_) return fail(i18n::tr("登录状态不可用"));
    try {
      if constexpr (std::is_void_v<decltype(fn(pending_))>) {
        fn(pending_);
        return {};
      } else {
        return fn(pending_);
      }
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

 private:
  MonotonicClock clock_;
  RandomSource random_;
  std::mutex mutex_;
  bool poisoned_ = false;
  std::optional<PendingLogin> pending_;
};

// 32 random bytes as 43 characters of unpadded base64url.
Result<std::string> random_token(const NativeAuthState& auth);
std::string base64url(std::span<const unsigned char> bytes);
// base64url(SHA-256(verifier)).
std::string code_challenge(std::string_view verifier);

// The authorisation page (origin + "/oauth/authorize") with the seven
// parameters; "授权地址配置无效" when the origin does not make a URL.
Result<std::string> authorization_url(std::string_view gateway_origin, std::string_view state,
                                      std::string_view challenge);

// start_browser_login: opens the authorisation page and answers its state.
Result<BrowserSignIn> start_browser_login(NativeAuthState& auth, std::string_view gateway_origin,
                                          platform::Launcher& launcher);
// cancel_browser_login: removes the pending sign-in.
Status cancel_browser_login(NativeAuthState& auth);

// The authorisation page's address of the pending sign-in, for the user to
// open or copy by hand; nothing when no sign-in waits or it has expired.
Result<std::optional<std::string>> browser_login_link(NativeAuthState& auth);
// Opens the pending sign-in's authorisation page again (the same state and
// challenge); the sign-in stays pending whatever the browser does.
Status reopen_browser_login(NativeAuthState& auth, platform::Launcher& launcher);

// True for URLs with scheme "zanthor", host exactly "oauth" and path exactly
// "/callback".
bool is_callback_url(std::string_view url);

// One callback task: checks the callback against the pending sign-in,
// exchanges the code, stores the session and emits the completion event
// (except in the silent cases). True when a session was stored.
bool run_callback(std::string_view callback, NativeAuthState& auth, const TokenExchange& exchange,
                  platform::SecretStore& secrets, platform::EventSink& events);

}  // namespace velmar::auth
