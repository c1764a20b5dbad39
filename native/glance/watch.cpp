#include "native/glance/watch.hpp"

#include <algorithm>
#include <utility>

#include "native/auth/vault.hpp"
#include "native/gateway/account.hpp"

namespace velmar::glance {

namespace {

constexpr std::uint16_t kUnauthorized = 401;

std::int64_t epoch_ms(std::chrono::system_clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// What one refresh found.
struct Outcome {
  enum class Kind { signed_out, expired, failed, read } kind = Kind::failed;
  Reading reading;
  std::chrono::system_clock::time_point time;
};

}  // namespace

struct AccountWatch::Core : std::enable_shared_from_this<Core> {
  explicit Core(WatchParts p) : parts(std::move(p)) {}

  WatchParts parts;
  mutable std::mutex mutex;
  std::condition_variable done;
  std::condition_variable quiet;
  AccountGlance glance;
  bool running = false;
  bool closed = false;
  bool refreshing = false;
  // A refresh was handed to the task lane and has not begun.
  bool queued = false;
  // A session started while a refresh ran: read again when it ends.
  bool again = false;
  int failures = 0;
  int refresh_minutes = 15;
  bool read_keys = false;
  // Counts the session's changes: a refresh that began before one is void.
  std::uint64_t epoch = 0;
  // Counts finished refreshes (what a waiting caller waits for).
  std::uint64_t finished = 0;
  // The pending timer, and the number that tells its job from a stale one.
  std::optional<Scheduler::Ticket> ticket;
  std::uint64_t timer_number = 0;
  // Callbacks running outside the lock (the end waits for them).
  int calling = 0;
  // Callers of refresh_now waiting for a refresh that was running.
  int waiting = 0;

  std::chrono::milliseconds next_wait() const {
    std::chrono::minutes wait{refresh_minutes};
    for (int i = 0; i < failures && wait < kMaxWait; ++i) wait *= 2;
    return std::min<std::chrono::minutes>(wait, kMaxWait);
  }

  void cancel_timer() {
    if (ticket) parts.scheduler.cancel(*ticket);
    ticket.reset();
    ++timer_number;
  }

  // Locked: the next refresh after the wait, while the app runs and the
  // session is good.
  void schedule_next() {
    cancel_timer();
    if (!running || closed) return;
    if (glance.state != GlanceState::ok && glance.state != GlanceState::failing) return;
    const std::uint64_t number = timer_number;
    std::weak_ptr<Core> weak = weak_from_this();
    ticket = parts.scheduler.after(next_wait(), [weak, number] {
      if (auto core = weak.lock()) core->spawn_cycle(number);
    });
  }

  // A refresh on the task lane; `timer` is the number of the timer that
  // asks for it (0: not a timer).
  void spawn_cycle(std::uint64_t timer) {
    {
      std::lock_guard lock(mutex);
      queued = true;
    }
    std::weak_ptr<Core> weak = weak_from_this();
    parts.spawn([weak, timer] {
      if (auto core = weak.lock()) core->cycle(timer);
    });
  }

  void cycle(std::uint64_t timer) {
    {
      std::lock_guard lock(mutex);
      queued = false;
      if (closed || refreshing) return;
      if (timer != 0 && timer != timer_number) return;
      refreshing = true;
    }
    run();
  }

  // Reads the account: the session from the keychain, then the profile,
  // today's usage and (for the key alert) the key page.
  Outcome read(bool keys) const {
    Outcome outcome;
    auto session = auth::load_session(parts.secrets);
    if (!session) return outcome;
    if (!*session) {
      outcome.kind = Outcome::Kind::signed_out;
      return outcome;
    }
    const std::string& token = (*session)->access_token;
    auto rejected = [](const gateway::GatewayError& error) { return error.status == kUnauthorized; };
    auto profile = parts.fetch(kProfilePath, token);
    if (!profile) {
      if (rejected(profile.error())) outcome.kind = Outcome::Kind::expired;
      return outcome;
    }
    auto usage = parts.fetch(kUsagePath, token);
    if (!usage) {
      if (rejected(usage.error())) outcome.kind = Outcome::Kind::expired;
      return outcome;
    }
    Json counted = *usage;
    gateway::add_today_cost(counted);
    outcome.reading.balance = balance_of(*profile);
    outcome.reading.today_spend = today_spend_of(counted);
    outcome.reading.requests = requests_of(counted);
    if (keys) {
      // The key page only serves the key alert: without it the reading
      // still holds.
      if (auto page = parts.fetch(kKeysPath, token)) outcome.reading.keys = key_quotas(*page);
    }
    outcome.kind = Outcome::Kind::read;
    outcome.time = parts.clock();
    return outcome;
  }

  // Locked: the glance after `outcome`.
  void apply(const Outcome& outcome) {
    switch (outcome.kind) {
      case Outcome::Kind::signed_out:
        glance = AccountGlance{GlanceState::signed_out, {}, {}, {}, {}};
        failures = 0;
        break;
      case Outcome::Kind::expired:
        glance.state = GlanceState::expired;
        failures = 0;
        break;
      case Outcome::Kind::failed:
        glance.state = GlanceState::failing;
        ++failures;
        break;
      case Outcome::Kind::read:
        glance = AccountGlance{GlanceState::ok, outcome.reading.balance, outcome.reading.today_spend,
                               outcome.reading.requests, epoch_ms(outcome.time)};
        failures = 0;
        break;
    }
  }

  // One refresh (refreshing is set), again while a session started meanwhile.
  void run() {
    for (;;) {
      std::uint64_t began = 0;
      bool keys = false;
      {
        std::lock_guard lock(mutex);
        began = epoch;
        keys = read_keys;
      }
      const Outcome outcome = read(keys);
      bool counts = false;
      bool repeat = false;
      AccountGlance now;
      {
        std::lock_guard lock(mutex);
        counts = began == epoch && !closed;
        if (counts) apply(outcome);
        now = glance;
        repeat = again && running && !closed;
        again = false;
        if (!repeat) {
          refreshing = false;
          ++finished;
          schedule_next();
        }
        if (counts) ++calling;
      }
      if (!repeat) done.notify_all();
      if (counts) {
        if (outcome.kind == Outcome::Kind::read && parts.on_reading) parts.on_reading(outcome.reading, outcome.time);
        if (parts.on_change) parts.on_change(now, true);
        std::lock_guard lock(mutex);
        if (--calling == 0) quiet.notify_all();
      }
      if (!repeat) return;
    }
  }

  // Calls on_change with the glance as it is now, outside the lock.
  void tell(std::unique_lock<std::mutex>& lock) {
    if (closed) return;
    const AccountGlance now = glance;
    ++calling;
    lock.unlock();
    if (parts.on_change) parts.on_change(now, false);
    lock.lock();
    if (--calling == 0) quiet.notify_all();
  }
};

AccountWatch::AccountWatch(WatchParts parts) : core_(std::make_shared<Core>(std::move(parts))) {}

AccountWatch::~AccountWatch() {
  std::unique_lock lock(core_->mutex);
  core_->closed = true;
  core_->running = false;
  core_->cancel_timer();
  // A refresh that is still waiting on the gateway tells nobody any more;
  // one that is telling ends first.
  core_->quiet.wait(lock, [this] { return core_->calling == 0; });
}

void AccountWatch::start() {
  {
    std::lock_guard lock(core_->mutex);
    if (core_->running || core_->closed) return;
    core_->running = true;
  }
  core_->spawn_cycle(0);
}

void AccountWatch::stop() {
  std::lock_guard lock(core_->mutex);
  core_->running = false;
  core_->cancel_timer();
}

void AccountWatch::configure(int refresh_minutes, bool read_keys) {
  std::lock_guard lock(core_->mutex);
  const bool new_wait = refresh_minutes != core_->refresh_minutes;
  core_->refresh_minutes = refresh_minutes;
  core_->read_keys = read_keys;
  // The waiting timer takes the new interval, counted from now.
  if (new_wait && core_->ticket) core_->schedule_next();
}

void AccountWatch::refresh_soon() { core_->spawn_cycle(0); }

AccountGlance AccountWatch::refresh_now() {
  std::unique_lock lock(core_->mutex);
  if (core_->closed) return core_->glance;
  if (core_->refreshing) {
    const std::uint64_t seen = core_->finished;
    ++core_->waiting;
    core_->done.wait_for(lock, kRefreshWaitLimit, [&] { return core_->finished != seen || core_->closed; });
    --core_->waiting;
    return core_->glance;
  }
  core_->refreshing = true;
  const std::uint64_t seen = core_->finished;
  lock.unlock();
  core_->run();
  lock.lock();
  // A session that started meanwhile was read too: the last result counts.
  core_->done.wait_for(lock, kRefreshWaitLimit, [&] { return core_->finished != seen || core_->closed; });
  return core_->glance;
}

int AccountWatch::waiting_callers() const {
  std::lock_guard lock(core_->mutex);
  return core_->waiting;
}

AccountGlance AccountWatch::current() const {
  std::lock_guard lock(core_->mutex);
  return core_->glance;
}

void AccountWatch::session_started() {
  std::unique_lock lock(core_->mutex);
  ++core_->epoch;
  core_->failures = 0;
  core_->glance = AccountGlance{GlanceState::unknown, {}, {}, {}, {}};
  core_->cancel_timer();
  bool spawn = false;
  if (core_->refreshing) {
    core_->again = true;
  } else {
    spawn = core_->running && !core_->closed;
  }
  core_->tell(lock);
  lock.unlock();
  if (spawn) core_->spawn_cycle(0);
}

void AccountWatch::session_confirmed() {
  {
    std::lock_guard lock(core_->mutex);
    const GlanceState state = core_->glance.state;
    const bool held = state == GlanceState::ok || state == GlanceState::failing ||
                      (state == GlanceState::unknown && (core_->refreshing || core_->queued || core_->ticket));
    if (held) return;
  }
  session_started();
}

void AccountWatch::session_ended() {
  std::unique_lock lock(core_->mutex);
  ++core_->epoch;
  core_->failures = 0;
  core_->again = false;
  core_->cancel_timer();
  core_->glance = AccountGlance{GlanceState::signed_out, {}, {}, {}, {}};
  core_->tell(lock);
}

void AccountWatch::reading_made(const Reading& reading, std::chrono::system_clock::time_point time) {
  std::unique_lock lock(core_->mutex);
  // Only a session the watch holds for good takes it: signed out or
  // rejected, the tray keeps saying so until the session changes.
  const GlanceState state = core_->glance.state;
  if (state == GlanceState::signed_out || state == GlanceState::expired) return;
  core_->glance =
      AccountGlance{GlanceState::ok, reading.balance, reading.today_spend, reading.requests, epoch_ms(time)};
  core_->failures = 0;
  if (!core_->refreshing) core_->schedule_next();
  core_->tell(lock);
}

}  // namespace velmar::glance
