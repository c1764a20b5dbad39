#pragma once
// The account watch: while the app runs and the user is signed in, the
// profile and today's usage are read every few minutes, never two readings
// at once, on the task lane through the one gateway client. After a failure
// the wait doubles (up to kMaxWait) and a success resets it; a session the
// gateway rejects (401) stops the watch until the next sign-in; signed out,
// nothing is read. The session's commands tell the watch when a session
// starts or ends, so it never polls the keychain.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "native/gateway/client.hpp"
#include "native/glance/account_glance.hpp"
#include "native/glance/readings.hpp"
#include "native/glance/scheduler.hpp"
#include "native/platform/secret_store.hpp"

namespace velmar::glance {

// The paths a refresh reads (relative to the API base).
inline constexpr std::string_view kProfilePath = "user/profile";
inline constexpr std::string_view kUsagePath = "usage/dashboard/stats?timezone=Asia%2FShanghai";
inline constexpr std::string_view kKeysPath =
    "keys?page=1&page_size=100&sort_by=created_at&sort_order=desc&timezone=Asia%2FShanghai";

// The longest wait between two refreshes, after failures.
inline constexpr std::chrono::minutes kMaxWait{60};
// The longest a caller of refresh_now waits for a refresh that is already
// running (its requests and the keychain have bounds of their own well
// below it).
inline constexpr std::chrono::minutes kRefreshWaitLimit{5};

// A GET of `path` with the access token `token`, through the gateway client.
using Fetch = std::function<gateway::GatewayResult(std::string_view path, std::string_view token)>;
// The wall clock.
using Clock = std::function<std::chrono::system_clock::time_point()>;
// Hands a job to the task lane.
using Spawn = std::function<void(std::function<void()>)>;

struct WatchParts {
  Fetch fetch;
  platform::SecretStore& secrets;
  Scheduler& scheduler;
  Spawn spawn;
  Clock clock;
  // Called after every good reading, on the refresh's thread.
  std::function<void(const Reading&, std::chrono::system_clock::time_point)> on_reading;
  // Called whenever the glance changed, on the thread that changed it;
  // `refreshed` when a refresh changed it (not a session's change or a
  // reading made elsewhere).
  std::function<void(const AccountGlance&, bool refreshed)> on_change;
};

class AccountWatch {
 public:
  explicit AccountWatch(WatchParts parts);
  ~AccountWatch();
  AccountWatch(const AccountWatch&) = delete;
  AccountWatch& operator=(const AccountWatch&) = delete;
  AccountWatch(AccountWatch&&) = delete;
  AccountWatch& operator=(AccountWatch&&) = delete;

  // The app runs: a first refresh now (nothing is sent without a session),
  // then one every interval while signed in.
  void start();
  // No more refreshes (one already running ends).
  void stop();
  // The minutes between refreshes, and whether a refresh reads the key page
  // too (for the key quota alert).
  void configure(int refresh_minutes, bool read_keys);

  // A refresh on the task lane, unless one is running.
  void refresh_soon();
  // A refresh in the calling thread, or the result of the one running.
  AccountGlance refresh_now();
  // What the tray shows (no request).
  [[nodiscard]] AccountGlance current() const;
  // How many callers of refresh_now wait for a refresh that was running
  // (for tests).
  [[nodiscard]] int waiting_callers() const;

  // A session was stored (a sign-in, a restored session): read it.
  void session_started();
  // The stored session was found good: as session_started, unless the watch
  // already holds a session it has not seen rejected.
  void session_confirmed();
  // The session is gone: signed out, nothing is read.
  void session_ended();
  // A reading made elsewhere (the overview) is the latest.
  void reading_made(const Reading& reading, std::chrono::system_clock::time_point time);

 private:
  struct Core;
  std::shared_ptr<Core> core_;
};

}  // namespace velmar::glance
