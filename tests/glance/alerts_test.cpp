// The alerts: each kind against its line, once per crossing, kept across
// restarts, forgotten when a kind's settings change; their texts.

#include "native/glance/alerts.hpp"

#include <gtest/gtest.h>

#include "native/support/i18n.hpp"
#include "tests/glance/fakes.hpp"

namespace velmar::glance {
namespace {

using testing::kDataFolder;
using testing::memory_home;

// Feeds made-up account readings to the alert code and compares the alerts that come back by id,
// or by title and body. The first tests call check_alerts directly: it takes a state, settings and
// a reading, and returns the alerts with the next state, which the caller must pass on to the next
// call. The later tests use an AlertBook, which carries that state between checks itself and keeps
// it in a file of the in-memory file system, so another book over the same files stands for a
// restart. Several tests share the settings built here, with all three kinds on.
AppSettings all_on() {
  AppSettings settings;
  settings.balance_alert = {true, 5.0};
  settings.budget_alert = {true, 10.0};
  settings.key_quota_alert = {true};
  return settings;
}

// The key list is left as nullopt, so this reading sends no key alert even when that kind is on.
Reading figures(std::optional<double> balance, std::optional<double> spend) {
  return Reading{balance, spend, 1, std::nullopt};
}

// Balance 50 and spend 0 stay on the quiet side of the lines in all_on, 5 and 10, so only the key
// can alert. With the default quota of 10, a use of 8 is 80 %.
Reading key_use(double used, double quota = 10) {
  return Reading{50, 0, 1, std::vector<KeyQuota>{{"7", "ci", quota, used}}};
}

// Every line crossed: the balance below 5, the spend above 10, key 7 at 90 %.
Reading all_crossed() { return Reading{4, 20, 1, std::vector<KeyQuota>{{"7", "ci", 10, 9}}}; }

// The id is "key-quota:7" both at 80 % and when used up, so the "!" keeps the two stages apart in
// a comparison. It is taken from the Chinese title, so the alerts must be made under the Chinese
// texts: the English "key quota used up" would get no mark.
std::vector<std::string> ids(const std::vector<Alert>& alerts) {
  std::vector<std::string> out;
  out.reserve(alerts.size());
  for (const Alert& alert : alerts)
    out.push_back(alert.id + (alert.title.find("用完") != std::string::npos ? "!" : ""));
  return out;
}

// A series of readings under one settings: which alerts each one sends.
TEST(Alerts, EachCrossingAlertsOnceAndAgainOnlyAfterGoingBack) {
  // The list is compared as a whole, so order counts (balance before budget), and an empty list
  // demands silence.
  struct Step {
    Reading reading;
    std::vector<std::string> sent;
  };
  struct Case {
    const char* name;
    AppSettings settings;
    std::vector<Step> steps;
  };
  AppSettings balance_only;
  balance_only.balance_alert = {true, 5.0};
  // Turned on without an amount. A missing budget must not count as 0, or the spend of 1000 in its
  // case would alert.
  AppSettings line_not_set;
  line_not_set.balance_alert = {true, std::nullopt};
  line_not_set.budget_alert = {true, std::nullopt};
  // The lines of 5 and 10 stay set and only the switches change, so the silence in its case comes
  // from the switch and not from a missing amount.
  AppSettings off = all_on();
  off.balance_alert.on = false;
  off.budget_alert.on = false;
  off.key_quota_alert.on = false;
  // Against the balance line of 5, 4.2 alerts and 3 is silent; 5 is not below, which ends the
  // crossing, so 4.99 alerts again. The key line differs at its edge: 8 of 10, exactly 80 %,
  // already alerts. Then 10 alerts a second time as used up, 12 is silent, 2 goes back under both
  // stages, and 10.5 passes both at once but sends only the used-up alert.
  const std::vector<Case> cases{
      {"balance below, staying below, back above, below again",
       balance_only,
       {{figures(6, 0), {}},
        {figures(4.2, 0), {"balance"}},
        {figures(3, 0), {}},
        {figures(std::nullopt, 0), {}},
        {figures(5, 0), {}},
        {figures(4.99, 0), {"balance"}}}},
      {"the line itself is not below", balance_only, {{figures(5, 0), {}}}},
      {"spend above the budget, then the next day's spend",
       all_on(),
       {{figures(50, 9), {}},
        {figures(50, 10.01), {"budget"}},
        {figures(50, 12), {}},
        {figures(50, 0.2), {}},
        {figures(50, 11), {"budget"}}}},
      {"both at once", all_on(), {{figures(1, 20), {"balance", "budget"}}}},
      {"a kind turned off never alerts", off, {{figures(1, 20), {}}, {key_use(10), {}}}},
      {"no line set, no alert", line_not_set, {{figures(0, 1000), {}}}},
      {"a key at 80 % then 100 %, back under and up again",
       all_on(),
       {{key_use(7.9), {}},
        {key_use(8), {"key-quota:7"}},
        {key_use(9), {}},
        {key_use(10), {"key-quota:7!"}},
        {key_use(12), {}},
        {key_use(2), {}},
        {key_use(10.5), {"key-quota:7!"}}}},
      {"a key straight to 100 % sends the one alert", all_on(), {{key_use(11), {"key-quota:7!"}}}},
      {"a key's use unknown keeps its state",
       all_on(),
       {{key_use(9), {"key-quota:7"}},
        {Reading{50, 0, 1, std::vector<KeyQuota>{{"7", "ci", 10, std::nullopt}}}, {}},
        {key_use(9), {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each case, so no crossing is left over from the one before.
    AlertState state;
    int n = 0;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(n++);
      Crossings crossings = check_alerts(state, c.settings, step.reading);
      EXPECT_EQ(ids(crossings.alerts), step.sent);
      // Without this, each step would be judged from the empty state, and a balance of 3 after 4.2
      // would alert again.
      state = crossings.state;
    }
  }
}

TEST(Alerts, TheTextsNameTheFigureAndTheLineNeverTheSecret) {
  // Key 7 is at 81 % and gets the 80 % text; key 8, with 25 used of 20, gets the used-up one. The
  // line break in the first name must come out as a space in the body.
  Reading reading{4.2, 12.3, 1, std::vector<KeyQuota>{{"7", "ci\nbot", 10, 8.1}, {"8", "8", 20, 25}}};
  const std::vector<Alert> zh = check_alerts({}, all_on(), reading).alerts;
  // Stops the test here on a wrong count, since the lines below index up to 3.
  ASSERT_EQ(zh.size(), 4U);
  EXPECT_EQ(zh[0].title, "VELMAR 余额不足");
  EXPECT_EQ(zh[0].body, "余额 US$4.20，低于 US$5.00");
  EXPECT_EQ(zh[0].page, Page::overview);
  EXPECT_EQ(zh[1].title, "VELMAR 今日消费超出预算");
  EXPECT_EQ(zh[1].body, "今日消费 US$12.30，超过预算 US$10.00");
  EXPECT_EQ(zh[2].title, "VELMAR 密钥额度已用 80%");
  EXPECT_EQ(zh[2].body, "密钥“ci bot”已用 US$8.10，额度 US$10.00");
  EXPECT_EQ(zh[2].page, Page::keys);
  EXPECT_EQ(zh[3].title, "VELMAR 密钥额度已用完");
  EXPECT_EQ(zh[3].body, "密钥“8”已用 US$25.00，额度 US$20.00");

  // Must stand before the second check, because check_alerts builds the texts in the language then
  // in force. That check starts from an empty state again, or the four crossings would already be
  // known.
  const i18n::LanguageScope english(i18n::Language::en);
  const std::vector<Alert> en = check_alerts({}, all_on(), reading).alerts;
  ASSERT_EQ(en.size(), 4U);
  EXPECT_EQ(en[0].title, "VELMAR balance low");
  EXPECT_EQ(en[0].body, "Balance US$4.20, below US$5.00");
  EXPECT_EQ(en[1].title, "VELMAR daily budget exceeded");
  EXPECT_EQ(en[1].body, "Today's spend US$12.30, above the budget of US$10.00");
  EXPECT_EQ(en[2].title, "VELMAR key quota 80% used");
  EXPECT_EQ(en[2].body, "Key “ci bot” has used US$8.10 of its quota of US$10.00");
  EXPECT_EQ(en[3].title, "VELMAR key quota used up");
}

TEST(Alerts, AmountsAsThePageShowsThem) {
  // Rounding comes before grouping and before the sign: 999.999 gains a thousands comma as
  // 1,000.00, and -0.001 becomes zero and loses its minus.
  const std::vector<std::pair<double, const char*>> cases{
      {4.2, "US$4.20"},
      {0, "US$0.00"},
      {0.005, "US$0.01"},
      {1234.5, "US$1,234.50"},
      {-1.2, "-US$1.20"},
      {-0.001, "US$0.00"},
      {1234567.891, "US$1,234,567.89"},
      {999.999, "US$1,000.00"},
  };
  for (const auto& [amount, text] : cases) EXPECT_EQ(format_usd(amount), text) << amount;
}

TEST(AlertBookFile, ARestartNeverRepeatsAnAlert) {
  test::MemoryFileSystem files;
  const platform::Environment env = memory_home(files);
  const std::vector<std::string> every{"balance", "budget", "key-quota:7"};
  {
    // The block ends this book before the next is made, so the next can know of the alerts only
    // through the file.
    AlertBook book(env, platform::linux_facts(), files);
    EXPECT_EQ(ids(book.check(all_on(), all_crossed())), every);
  }
  const std::string file = std::string(kDataFolder) + "/records/alerts.json";
  EXPECT_EQ(files.status(file)->mode, 0600U);
  // The app again: the same figures send nothing.
  AlertBook again(env, platform::linux_facts(), files);
  EXPECT_TRUE(again.check(all_on(), all_crossed()).empty());
  // A state the user could not have written is none.
  files.set_mode(file, 0666);
  // The content is unchanged; mode 0666, which lets others write the file, is enough for all three
  // alerts to come back.
  AlertBook foreign(env, platform::linux_facts(), files);
  EXPECT_EQ(ids(foreign.check(all_on(), all_crossed())), every);
}

TEST(AlertBookFile, ANewLineOrTurningAKindOnAgainStartsItAfresh) {
  test::MemoryFileSystem files;
  AlertBook book(memory_home(files), platform::linux_facts(), files);
  AppSettings settings = all_on();
  EXPECT_EQ(ids(book.check(settings, all_crossed())), (std::vector<std::string>{"balance", "budget", "key-quota:7"}));

  // The balance's line moves: still below it, so it alerts again; the
  // budget's settings did not change and stay crossed.
  AppSettings lower = settings;
  // The balance of 4 is below 4.5 as well as 5.
  lower.balance_alert.below = 4.5;
  book.settings_changed(settings, lower);
  EXPECT_EQ(ids(book.check(lower, all_crossed())), (std::vector<std::string>{"balance"}));

  // The key alert off and on again.
  AppSettings keys_off = lower;
  keys_off.key_quota_alert.on = false;
  book.settings_changed(lower, keys_off);
  // These settings equal lower again and no check ran in between, so a check alone could not tell
  // that the kind had been off. Only the settings_changed calls can make it forget key 7.
  AppSettings keys_on = keys_off;
  keys_on.key_quota_alert.on = true;
  book.settings_changed(keys_off, keys_on);
  EXPECT_EQ(ids(book.check(keys_on, all_crossed())), (std::vector<std::string>{"key-quota:7"}));

  // A line changed while the app was not told (the settings file written,
  // the app ended before the state was): the saved line no longer matches.
  AppSettings moved = keys_on;
  // The spend of 20 is above both 10 and 15. No settings_changed call follows, so check itself has
  // to notice the different line.
  moved.budget_alert.above = 15;
  EXPECT_EQ(ids(book.check(moved, all_crossed())), (std::vector<std::string>{"budget"}));
}

TEST(AlertBookFile, AStateThatCannotBeKeptStillSendsEachAlertOnceInThisRun) {
  test::MemoryFileSystem files;
  AlertBook book(memory_home(files), platform::linux_facts(), files);
  // The state cannot reach the disk, yet the first alert must still go out, and the second check
  // is silent because the book also holds the state in memory.
  files.fail(test::MemoryFileSystem::Step::create_file, ENOSPC);
  EXPECT_EQ(ids(book.check(all_on(), figures(1, 0))), (std::vector<std::string>{"balance"}));
  EXPECT_TRUE(book.check(all_on(), figures(1, 0)).empty());
}

}  // namespace
}  // namespace velmar::glance
