// The glance as the host and the commands use it: settings with the
// autostart entry and the alerts' state, readings from the overview, the
// listener, the export.

#include "native/glance/glance.hpp"

#include <gtest/gtest.h>

#include "native/auth/vault.hpp"
#include "native/platform/memory_secret_store.hpp"
#include "tests/glance/fakes.hpp"

namespace velmar::glance {
namespace {

using namespace std::chrono_literals;
using testing::FakeAutostart;
using testing::FakeGateway;
using testing::FakeScheduler;
using testing::kDataFolder;
using testing::RecordingListener;
using testing::ScriptedSaveChooser;

// Keeps the events meant for the page in the order they were sent, so a test can check the exact
// payload of one as well as that none was sent. Starting the glance is expected to add one, an
// overview the page read itself none.
class NoEvents final : public platform::EventSink {
 public:
  void emit(const std::string& name, const OrderedJson& payload) override { events.emplace_back(name, payload); }
  std::vector<std::pair<std::string, OrderedJson>> events;
};

// 2026-12-15 02:00 UTC, 10:00 in Shanghai.
const auto kNow = std::chrono::system_clock::time_point(std::chrono::sys_days(std::chrono::year{2026} / 12 / 15)) + 2h;

// The base switches everything on, and `changes` is laid over it as a JSON merge patch: nested
// objects merge key by key, so {"balanceAlert":{"below":4}} keeps "on":true, while "{}" leaves the
// base as it is. A null in the patch would remove its key.
Json settings_json(const char* changes) {
  Json value = Json::parse(R"({"keepInTray":true,"startAtLogin":true,"refreshMinutes":15,
    "balanceAlert":{"on":true,"below":5},"budgetAlert":{"on":true,"above":10},"keyQuotaAlert":{"on":true}})");
  value.merge_patch(Json::parse(changes));
  return value;
}

// Holds one simulated machine for each test. The order of the members matters: env is built from
// files, and made comes last so that it is destroyed first, since the callbacks it was given point
// into the gateway and the fixture itself.
class GlanceTest : public ::testing::Test {
 protected:
  GlanceTest() {
    (void)auth::save_session(secrets, {std::string(48, 'T'), std::nullopt});
    // The scripted figures cross both limits in settings_json: the balance 4.2 is below 5 and the
    // spend 12.3 above 10, so one reading under those settings gives two alerts.
    gateway.answer(kProfilePath, Json::parse(R"({"balance":4.2})"));
    gateway.answer(kUsagePath, Json::parse(R"({"today_cost":12.3,"request_count":9})"));
  }

  // Builds a new Glance over the same disk, secrets and fakes, so a second call acts as a restart
  // of the app. It replaces the earlier object, and references to that one must not be used
  // afterwards. Jobs run at once on the calling thread and the clock stands at kNow, so results
  // can be checked without waiting. The language is asked through a callback and may be changed
  // after construction.
  Glance& glance() {
    made = std::make_unique<Glance>(GlanceParts{env, platform::linux_facts(), files, secrets, autostart, events,
                                                scheduler, gateway.fetch(),
                                                [](const std::function<void()>& job) { job(); }, [] { return kNow; },
                                                [this] { return language; }, "/usr/bin/velmar-toolbox"});
    made->set_listener(listener);
    return *made;
  }

  test::MemoryFileSystem files;
  platform::Environment env = testing::memory_home(files);
  platform::MemorySecretStore secrets;
  FakeAutostart autostart;
  NoEvents events;
  FakeScheduler scheduler;
  FakeGateway gateway;
  i18n::Language language = i18n::Language::zh;
  std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
  std::unique_ptr<Glance> made;
};

TEST_F(GlanceTest, SavingSettingsChangesTheEntryAndTellsTheHost) {
  Glance& g = glance();
  // Nothing has been saved yet, so reading gives the defaults.
  EXPECT_EQ(g.read_settings(), AppSettings{});
  auto saved = g.change_settings(settings_json("{}"));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(autostart.enabled_with, "/usr/bin/velmar-toolbox");
  EXPECT_EQ(g.settings(), *saved);
  ASSERT_EQ(listener->settings_seen.size(), 1U);
  EXPECT_EQ(listener->settings_seen.back(), *saved);
  // The tray off takes the start at login with it.
  auto off = g.change_settings(settings_json(R"({"keepInTray":false})"));
  ASSERT_TRUE(off);
  // The request still says startAtLogin true, so the false comes from change_settings itself,
  // which also removes the entry made above.
  EXPECT_FALSE(off->start_at_login);
  EXPECT_FALSE(autostart.enabled_with);
  // Read afresh, as saved.
  EXPECT_EQ(glance().read_settings(), *off);
}

TEST_F(GlanceTest, AnEntryThatCannotBeChangedLeavesTheSettingsAsTheyWere) {
  Glance& g = glance();
  autostart.refusal = "写入登录启动项失败：Permission denied (os error 13)";
  auto saved = g.change_settings(settings_json("{}"));
  ASSERT_FALSE(saved);
  // The autostart's message reaches the caller word for word.
  EXPECT_EQ(saved.error(), *autostart.refusal);
  // The refusal leaves nothing half done: no settings are saved and the host is not told.
  EXPECT_EQ(g.read_settings(), AppSettings{});
  EXPECT_TRUE(listener->settings_seen.empty());
  // A bad value changes nothing either.
  autostart.refusal.reset();
  EXPECT_EQ(g.change_settings(settings_json(R"({"refreshMinutes":7})")).error(), "设置无效：refreshMinutes");
  // The refused request also asked for the start at login, so an untouched entry shows that the
  // values are checked before the autostart is called.
  EXPECT_FALSE(autostart.enabled_with);
}

TEST_F(GlanceTest, TheStartPutsTheEntryRightAndReads) {
  // Saved straight to the disk, past change_settings, so the settings ask for an entry that does
  // not exist and only start() can have made it.
  ASSERT_TRUE(save_settings(settings_from_json(settings_json("{}")).value(), env, platform::linux_facts(), files));
  Glance& g = glance();
  g.start();
  // The settings say start at login; the entry was not there.
  EXPECT_EQ(autostart.enabled_with, "/usr/bin/velmar-toolbox");
  EXPECT_EQ(g.current().state, GlanceState::ok);
  // The reading's alerts reached the host, the figures the page and the tray.
  EXPECT_EQ(listener->taken_alerts().size(), 2U);
  ASSERT_EQ(events.events.size(), 1U);
  EXPECT_EQ(events.events[0].first, "account://glance");
  // Comparing the text fixes the order of the fields as well as their values. The count is a
  // double and prints as 9.0; readAt is kNow in milliseconds.
  EXPECT_EQ(events.events[0].second.dump(),
            R"({"state":"ok","balance":4.2,"todaySpend":12.3,"requests":9.0,"readAt":1797300000000})");
  EXPECT_EQ(listener->glances.back().state, GlanceState::ok);
  EXPECT_EQ(g.history(1).days.front(), (SpendDay{"2026-12-15", 12.3, 9, 4.2, 1}));
}

TEST_F(GlanceTest, AnOverviewIsARecordedReadingAndItsAlertsFollowThePagesLanguage) {
  ASSERT_TRUE(glance().change_settings(settings_json("{}")));
  // Changed after the Glance was built, so English alerts show that the language is looked up when
  // an alert is worded.
  language = i18n::Language::en;
  const Json overview = Json::parse(R"({"profile":{"balance":3},"keys":{"items":[{"id":5,"name":"ci","quota":10,
    "used_quota":10,"key":"sk-live-secret"}]},"groups":[],"rates":[],"usage":{"today_cost":1,"request_count":2},
    "subscriptions":{}})");
  made->overview_read(overview);
  const std::vector<Alert> alerts = listener->taken_alerts();
  // The balance 3 is below 5 and the key has used 10 of 10, but the spend 1 is not above 10, so
  // two alerts and no budget alert.
  ASSERT_EQ(alerts.size(), 2U);
  EXPECT_EQ(alerts[0].body, "Balance US$3.00, below US$5.00");
  EXPECT_EQ(alerts[1].body, "Key “ci” has used US$10.00 of its quota of US$10.00");
  EXPECT_EQ(alerts[1].page, Page::keys);
  for (const Alert& alert : alerts) EXPECT_EQ(alert.body.find("sk-live"), std::string::npos);
  EXPECT_EQ(made->history(1).days.front(), (SpendDay{"2026-12-15", 1, 2, 3, 1}));
  // No page event for a reading the page made itself.
  EXPECT_TRUE(events.events.empty());
  // The app again: the same overview alerts nothing.
  glance().overview_read(overview);
  // The new Glance shares only the fixture's parts with the old one, so what has already been
  // alerted must be kept outside the object.
  EXPECT_TRUE(listener->taken_alerts().empty());
  // A changed line alerts again.
  ASSERT_TRUE(made->change_settings(settings_json(R"({"balanceAlert":{"below":4}})")));
  // The balance 3 is also below the new line of 4, so that alert comes again. The key's alert did
  // not change and stays silent, which leaves one.
  made->overview_read(overview);
  EXPECT_EQ(listener->taken_alerts().size(), 1U);
}

TEST_F(GlanceTest, TheExportWritesTheWholeHistoryWhereTheUserChose) {
  Glance& g = glance();
  g.overview_read(
      Json::parse(R"({"profile":{"balance":42.5},"keys":[],"usage":{"today_cost":0.6,"request_count":12}})"));
  files.add_folder("/home/user/Documents", 0755);
  ScriptedSaveChooser chooser(std::optional<std::string>("/home/user/Documents/spend.csv"));
  auto exported = g.export_history(chooser);
  ASSERT_TRUE(exported) << exported.error();
  EXPECT_EQ(*exported, "/home/user/Documents/spend.csv");
  EXPECT_EQ(chooser.offered, std::vector<std::string>{"velmar-spend-2026-12-15.csv"});
  EXPECT_EQ(files.content("/home/user/Documents/spend.csv"),
            "day,spend_usd,requests,balance_usd\n2026-12-15,0.6,12,42.5\n");
  EXPECT_EQ(files.status("/home/user/Documents/spend.csv")->mode, 0600U);
  // Only the finished file is in the folder; no temporary file stays behind.
  EXPECT_EQ(files.tree("/home/user/Documents"), std::vector<std::string>{"/home/user/Documents/spend.csv"});

  // Cancelled: nothing written.
  ScriptedSaveChooser cancelled{std::optional<std::string>()};
  // Cancelling is a success that holds no path, not an error.
  EXPECT_EQ(g.export_history(cancelled).value(), std::nullopt);
  // A folder others may write is refused.
  files.add_folder("/home/user/shared", 0777);
  ScriptedSaveChooser shared(std::optional<std::string>("/home/user/shared/spend.csv"));
  auto refused = g.export_history(shared);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "导出 CSV 失败：文件夹 /home/user/shared 可被其他用户写入");
  EXPECT_FALSE(files.content("/home/user/shared/spend.csv"));
  // A link at the chosen name is replaced, not followed.
  files.add_file("/home/user/precious", "keep", 0600);
  files.add_link("/home/user/Documents/link.csv", "/home/user/precious");
  ScriptedSaveChooser linked(std::optional<std::string>("/home/user/Documents/link.csv"));
  ASSERT_TRUE(g.export_history(linked));
  EXPECT_EQ(files.content("/home/user/precious"), "keep");
  // entry_status looks at the name itself, so this shows that a plain file now stands where the
  // link was.
  EXPECT_FALSE(files.entry_status("/home/user/Documents/link.csv")->is_link);

  ASSERT_TRUE(g.clear_history());
  // The view still has a row for today after clearing; zero readings mark it as unseen.
  EXPECT_EQ(g.history(1).days.front().readings, 0U);
}

TEST_F(GlanceTest, SessionsStartAndStopTheWatch) {
  Glance& g = glance();
  g.start();
  // One refresh makes two requests, both done when start() returns.
  EXPECT_EQ(gateway.requests().size(), 2U);
  g.session_ended();
  EXPECT_EQ(g.current().state, GlanceState::signed_out);
  EXPECT_EQ(listener->glances.back().state, GlanceState::signed_out);
  scheduler.advance(24h);
  // A whole day of scheduled time passes without a request, so ending the session also ended the
  // periodic refresh.
  EXPECT_EQ(gateway.requests().size(), 2U);
  g.session_started();
  // A new session refreshes at once, without waiting for the scheduler: 2 + 2 = 4.
  EXPECT_EQ(gateway.requests().size(), 4U);
  g.stop();
  EXPECT_TRUE(scheduler.pending().empty());
  (void)kDataFolder;
}

}  // namespace
}  // namespace velmar::glance
