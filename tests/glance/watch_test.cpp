// The account watch with a fake clock, scheduler and gateway: the first
// refresh, the interval, the backoff and its reset, a rejected session,
// signed out, and no two refreshes at once.

#include "native/glance/watch.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "native/auth/vault.hpp"
#include "native/platform/memory_secret_store.hpp"
#include "tests/glance/fakes.hpp"

namespace velmar::glance {
namespace {

using namespace std::chrono_literals;
using testing::FakeGateway;
using testing::FakeScheduler;

const std::string kToken(48, 'T');
const std::vector<std::string> kRefresh{std::string(kProfilePath), std::string(kUsagePath)};

class Watch : public ::testing::Test {
 protected:
  Watch() {
    gateway.answer(kProfilePath, Json::parse(R"({"balance":"42.50"})"));
    gateway.answer(kUsagePath, Json::parse(R"({"by_platform":[{"today_actual_cost":0.25},{"today_actual_cost":0.35}],
                                                "request_count":12})"));
    (void)auth::save_session(secrets, {kToken, std::nullopt});
  }

  // Runs the first job handed to the task lane; false when there is none.
  bool run_task() {
    std::function<void()> job;
    {
      std::lock_guard lock(tasks_mutex);
      if (tasks.empty()) return false;
      job = std::move(tasks.front());
      tasks.erase(tasks.begin());
    }
    job();
    return true;
  }

  AccountWatch& watch(bool inline_tasks = true) {
    inline_ = inline_tasks;
    made = std::make_unique<AccountWatch>(
        WatchParts{gateway.fetch(), secrets, scheduler,
                   [this](std::function<void()> job) {
                     if (inline_) {
                       job();
                     } else {
                       std::lock_guard lock(tasks_mutex);
                       tasks.push_back(std::move(job));
                     }
                   },
                   [this] { return now; },
                   [this](const Reading& r, std::chrono::system_clock::time_point) { readings.push_back(r); },
                   [this](const AccountGlance& g, bool refreshed) { changes.emplace_back(g, refreshed); }});
    return *made;
  }

  // The requests since the last call.
  std::vector<std::string> sent() {
    auto all = gateway.requests();
    std::vector<std::string> out(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
    seen = all.size();
    return out;
  }

  FakeGateway gateway;
  FakeScheduler scheduler;
  platform::MemorySecretStore secrets;
  std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point(1'800'000'000s);
  std::mutex tasks_mutex;
  std::vector<std::function<void()>> tasks;
  std::vector<Reading> readings;
  std::vector<std::pair<AccountGlance, bool>> changes;
  std::size_t seen = 0;
  bool inline_ = true;
  std::unique_ptr<AccountWatch> made;
};

TEST_F(Watch, StartReadsAtOnceThenEveryInterval) {
  AccountWatch& w = watch();
  EXPECT_EQ(w.current().state, GlanceState::unknown);
  w.configure(15, false);
  w.start();
  EXPECT_EQ(sent(), kRefresh);
  EXPECT_EQ(gateway.tokens().front(), kToken);
  const AccountGlance glance = w.current();
  EXPECT_EQ(glance.state, GlanceState::ok);
  EXPECT_EQ(glance.balance, 42.5);
  EXPECT_DOUBLE_EQ(glance.today_spend.value(), 0.6);  // today's cost as the overview adds it
  EXPECT_EQ(glance.requests, 12);
  EXPECT_EQ(glance.read_at, 1'800'000'000'000);
  ASSERT_EQ(changes.size(), 1U);
  EXPECT_TRUE(changes.back().second);
  EXPECT_EQ(readings.size(), 1U);
  EXPECT_EQ(scheduler.pending(), std::vector<std::chrono::milliseconds>{15min});

  scheduler.advance(15min - 1s);
  EXPECT_TRUE(sent().empty());
  scheduler.advance(1s);
  EXPECT_EQ(sent(), kRefresh);
  // Another interval from the next refresh on.
  w.configure(5, false);
  EXPECT_EQ(scheduler.pending(), std::vector<std::chrono::milliseconds>{5min});
  scheduler.advance(5min);
  EXPECT_EQ(sent(), kRefresh);
}

TEST_F(Watch, FailuresDoubleTheWaitUpToAnHourAndASuccessResetsIt) {
  AccountWatch& w = watch();
  w.configure(15, false);
  gateway.refuse(kUsagePath, 500);
  w.start();
  std::vector<std::chrono::minutes> waits;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(scheduler.pending().size(), 1U);
    const auto wait = std::chrono::duration_cast<std::chrono::minutes>(scheduler.pending().front());
    waits.push_back(wait);
    scheduler.advance(wait);
  }
  EXPECT_EQ(waits, (std::vector<std::chrono::minutes>{30min, 60min, 60min, 60min, 60min}));
  EXPECT_EQ(w.current().state, GlanceState::failing);
  // The figures stay unknown: there was no good reading.
  EXPECT_EQ(w.current().balance, std::nullopt);

  gateway.answer(kUsagePath, Json::parse(R"({"today_cost":1})"));
  scheduler.advance(60min);
  EXPECT_EQ(w.current().state, GlanceState::ok);
  EXPECT_EQ(scheduler.pending(), std::vector<std::chrono::milliseconds>{15min});

  // A failure after a good reading keeps the good figures.
  gateway.refuse(kProfilePath, std::nullopt);
  scheduler.advance(15min);
  EXPECT_EQ(w.current().state, GlanceState::failing);
  EXPECT_EQ(w.current().balance, 42.5);
  EXPECT_EQ(scheduler.pending(), std::vector<std::chrono::milliseconds>{30min});
}

TEST_F(Watch, ARejectedSessionStopsTheWatchUntilTheNextSignIn) {
  for (std::string_view rejected : {kProfilePath, kUsagePath}) {
    SCOPED_TRACE(rejected);
    gateway.answer(kProfilePath, Json::parse(R"({"balance":1})"));
    gateway.answer(kUsagePath, Json::parse(R"({"today_cost":1})"));
    AccountWatch& w = watch();
    w.start();
    gateway.refuse(rejected, 401);
    scheduler.advance(15min);
    EXPECT_EQ(w.current().state, GlanceState::expired);
    EXPECT_TRUE(scheduler.pending().empty());
    sent();
    scheduler.advance(24h);
    EXPECT_TRUE(sent().empty());
    // A reading made elsewhere does not bring it back; a sign-in does.
    w.reading_made(Reading{5, 1, 1, std::nullopt}, now);
    EXPECT_EQ(w.current().state, GlanceState::expired);
    gateway.answer(rejected, Json::parse(R"({"balance":2,"today_cost":2})"));
    w.session_started();
    EXPECT_FALSE(sent().empty());
    EXPECT_EQ(w.current().state, GlanceState::ok);
    EXPECT_EQ(scheduler.pending().size(), 1U);
    made.reset();
  }
}

TEST_F(Watch, SignedOutNothingIsSent) {
  ASSERT_TRUE(auth::clear_session(secrets));
  AccountWatch& w = watch();
  w.start();
  EXPECT_EQ(w.current().state, GlanceState::signed_out);
  EXPECT_TRUE(gateway.requests().empty());
  EXPECT_TRUE(scheduler.pending().empty());
  EXPECT_EQ(w.refresh_now().state, GlanceState::signed_out);
  EXPECT_TRUE(gateway.requests().empty());

  // Signed in: read at once; signed out again: nothing more.
  ASSERT_TRUE(auth::save_session(secrets, {kToken, std::nullopt}));
  w.session_started();
  EXPECT_EQ(sent(), kRefresh);
  ASSERT_TRUE(auth::clear_session(secrets));
  w.session_ended();
  EXPECT_EQ(w.current(), (AccountGlance{GlanceState::signed_out, {}, {}, {}, {}}));
  EXPECT_TRUE(scheduler.pending().empty());
  scheduler.advance(24h);
  EXPECT_TRUE(sent().empty());
}

TEST_F(Watch, TheKeyPageIsReadOnlyForTheKeyAlert) {
  gateway.answer(kKeysPath, Json::parse(R"([{"id":1,"quota":10,"used_quota":9}])"));
  AccountWatch& w = watch();
  w.configure(15, true);
  w.start();
  EXPECT_EQ(sent(),
            (std::vector<std::string>{std::string(kProfilePath), std::string(kUsagePath), std::string(kKeysPath)}));
  ASSERT_TRUE(readings.back().keys);
  EXPECT_EQ(readings.back().keys->size(), 1U);
  // A key page that fails leaves the reading good, without keys.
  gateway.refuse(kKeysPath, 500);
  EXPECT_EQ(w.refresh_now().state, GlanceState::ok);
  EXPECT_FALSE(readings.back().keys);
}

TEST_F(Watch, ARestoredSessionTheWatchHoldsIsNotReadAgain) {
  AccountWatch& w = watch();
  w.start();
  sent();
  w.session_confirmed();
  EXPECT_TRUE(sent().empty());
  // After a rejection a restored session is read again.
  gateway.refuse(kProfilePath, 401);
  w.refresh_now();
  gateway.answer(kProfilePath, Json::parse(R"({"balance":3})"));
  sent();
  w.session_confirmed();
  EXPECT_EQ(sent(), kRefresh);
  EXPECT_EQ(w.current().state, GlanceState::ok);
}

TEST_F(Watch, NotStartedItReadsOnlyWhenAsked) {
  AccountWatch& w = watch();
  w.session_started();
  EXPECT_TRUE(gateway.requests().empty());
  EXPECT_EQ(w.current().state, GlanceState::unknown);
  EXPECT_EQ(w.refresh_now().state, GlanceState::ok);
  EXPECT_TRUE(scheduler.pending().empty());
}

// Real threads: while one refresh waits on the gateway, a second caller
// waits for its result, a timer that falls due sends nothing, and the
// session ending meanwhile makes the late answer count for nothing.
TEST_F(Watch, NeverTwoRefreshesAtOnce) {
  AccountWatch& w = watch(false);
  w.start();
  gateway.hold();
  std::thread first([&] { run_task(); });
  ASSERT_TRUE(gateway.wait_for_requests(1));
  // A refresh asked for meanwhile, and the timer's, find it running.
  w.refresh_soon();
  EXPECT_TRUE(run_task());
  auto second = std::async(std::launch::async, [&] { return w.refresh_now(); });
  // A bounded wait until the second caller waits.
  for (int i = 0; i < 30'000 && w.waiting_callers() == 0; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(w.waiting_callers(), 1);
  gateway.release();
  first.join();
  EXPECT_EQ(second.get().state, GlanceState::ok);
  EXPECT_EQ(gateway.requests(), kRefresh);
  EXPECT_FALSE(run_task());

  // The session ends while a refresh waits: its late answer counts for
  // nothing.
  gateway.hold();
  std::thread again([&] { w.refresh_now(); });
  ASSERT_TRUE(gateway.wait_for_requests(3));
  ASSERT_TRUE(auth::clear_session(secrets));
  w.session_ended();
  gateway.release();
  again.join();
  EXPECT_EQ(w.current().state, GlanceState::signed_out);
  EXPECT_TRUE(scheduler.pending().empty());
}

TEST_F(Watch, TheEndDropsWhatIsStillWaiting) {
  AccountWatch& w = watch();
  w.start();
  EXPECT_EQ(scheduler.pending().size(), 1U);
  made.reset();
  EXPECT_TRUE(scheduler.pending().empty());
}

}  // namespace
}  // namespace velmar::glance
