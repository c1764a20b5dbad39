// The app's settings: what set_app_settings takes and refuses, and the file
// they are kept in.

#include "native/glance/settings.hpp"

#include <gtest/gtest.h>

#include "native/support/i18n.hpp"
#include "native/support/wire_json.hpp"
#include "tests/glance/fakes.hpp"

namespace velmar::glance {
namespace {

using testing::kDataFolder;
using testing::memory_home;

// A complete, valid settings value. It is built afresh on each call, so a test can change one
// member and know that a different outcome comes from that change alone. Its values differ from
// the defaults (30 minutes against 15, for example), so a load that falls back to the defaults
// cannot pass for a good one.
Json full() {
  return Json::parse(R"({"keepInTray":true,"startAtLogin":true,"refreshMinutes":30,
    "balanceAlert":{"on":true,"below":5},"budgetAlert":{"on":false,"above":null},"keyQuotaAlert":{"on":true}})");
}

TEST(AppSettingsValues, TheDefaultsAreTheRecordsOwn) {
  const OrderedJson defaults = wire::to_json(AppSettings{});
  // Comparing the dumped text also pins the order of the members, and that an unset limit is
  // written as null rather than left out.
  EXPECT_EQ(defaults.dump(),
            R"({"keepInTray":false,"startAtLogin":false,"refreshMinutes":15,"balanceAlert":{"on":false,"below":null},)"
            R"("budgetAlert":{"on":false,"above":null},"keyQuotaAlert":{"on":false}})");
}

TEST(AppSettingsValues, AGoodValueIsTakenAsItIs) {
  auto settings = settings_from_json(full());
  ASSERT_TRUE(settings) << settings.error();
  EXPECT_TRUE(settings->keep_in_tray);
  EXPECT_TRUE(settings->start_at_login);
  EXPECT_EQ(settings->refresh_minutes, 30);
  // The limit is given as the integer 5 and read as a floating-point number.
  EXPECT_EQ(settings->balance_alert, (BalanceAlert{true, 5.0}));
  EXPECT_EQ(settings->budget_alert, (BudgetAlert{false, std::nullopt}));
  EXPECT_TRUE(settings->key_quota_alert.on);
  // Through its JSON and back, unchanged.
  EXPECT_EQ(settings_from_json(Json(wire::to_json(*settings))).value(), *settings);
}

TEST(AppSettingsValues, AStartAtLoginWithoutTheTrayIsTurnedOff) {
  Json value = full();
  // startAtLogin stays true in the input, so the false below can only come from the rule that ties
  // it to the tray. The value is corrected, not refused.
  value["keepInTray"] = false;
  EXPECT_FALSE(settings_from_json(value)->start_at_login);
}

TEST(AppSettingsValues, EachWrongMemberIsNamed) {
  struct Case {
    const char* pointer;  // the member changed (or removed)
    Json value;           // discarded: removed
    const char* named;
  };
  // JSON text cannot yield a discarded value, so it can mark removal. Null could not, since it is
  // itself one of the wrong values tried.
  const Json removed = Json::value_t::discarded;
  // A missing member is refused just like one of the wrong type; no default fills the gap.
  // Pointers use slashes, while the error names the member with dots: /balanceAlert/below becomes
  // balanceAlert.below.
  const std::vector<Case> cases{
      {"/keepInTray", "yes", "keepInTray"},
      {"/keepInTray", removed, "keepInTray"},
      {"/startAtLogin", 1, "startAtLogin"},
      {"/refreshMinutes", 10, "refreshMinutes"},
      {"/refreshMinutes", "15", "refreshMinutes"},
      {"/refreshMinutes", 15.5, "refreshMinutes"},
      {"/balanceAlert", true, "balanceAlert"},
      {"/balanceAlert/on", nullptr, "balanceAlert.on"},
      {"/balanceAlert/below", -0.01, "balanceAlert.below"},
      {"/balanceAlert/below", "5", "balanceAlert.below"},
      {"/balanceAlert/below", removed, "balanceAlert.below"},
      {"/budgetAlert/above", Json::array(), "budgetAlert.above"},
      {"/budgetAlert", removed, "budgetAlert"},
      {"/keyQuotaAlert/on", "true", "keyQuotaAlert.on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointer);
    Json value = full();
    // Indexing with the plain string would address a member literally called "/keepInTray"; the
    // pointer type makes it a path.
    const Json::json_pointer at(c.pointer);
    if (c.value.is_discarded()) {
      // For /balanceAlert/below this erases "below" from the balanceAlert object. For /budgetAlert
      // the parent pointer is empty, which means the whole value.
      value[at.parent_pointer()].erase(at.back());
    } else {
      value[at] = c.value;
    }
    auto settings = settings_from_json(value);
    ASSERT_FALSE(settings);
    EXPECT_EQ(settings.error(), std::string("设置无效：") + c.named);
  }
  EXPECT_EQ(settings_from_json(Json::array()).error(), "设置无效：settings");
  // In force until the test ends, so the checks that expect the Chinese text must come before it.
  const i18n::LanguageScope english(i18n::Language::en);
  EXPECT_EQ(settings_from_json(Json(nullptr)).error(), "Invalid settings: settings");
}

TEST(AppSettingsValues, EveryIntervalOnOfferIsTaken) {
  for (int minutes : {5, 15, 30, 60}) {
    Json value = full();
    value["refreshMinutes"] = minutes;
    EXPECT_EQ(settings_from_json(value)->refresh_minutes, minutes);
  }
  Json value = full();
  // A whole number written as a float is accepted, whereas 15.5 is refused above: the value
  // counts, not how the number is stored.
  value["refreshMinutes"] = 60.0;
  EXPECT_EQ(settings_from_json(value)->refresh_minutes, 60);
}

TEST(AppSettingsFile, KeptOwnerOnlyAndReadBack) {
  test::MemoryFileSystem files;
  const platform::Environment env = memory_home(files);
  const auto facts = platform::linux_facts();
  // Nothing has been saved yet, and loading gives the defaults instead of an error.
  EXPECT_EQ(load_settings(env, facts, files), AppSettings{});
  AppSettings settings = settings_from_json(full()).value();
  ASSERT_TRUE(save_settings(settings, env, facts, files));
  EXPECT_EQ(load_settings(env, facts, files), settings);
  const std::string file = std::string(kDataFolder) + "/settings.json";
  EXPECT_EQ(files.status(file)->mode, 0600U);
  EXPECT_EQ(files.status(kDataFolder)->mode, 0700U);
  // Nothing is left beside it.
  EXPECT_EQ(files.tree(kDataFolder), std::vector<std::string>{file});
}

TEST(AppSettingsFile, AFileTheUserCouldNotHaveWrittenReadsAsTheDefaults) {
  const std::string file = std::string(kDataFolder) + "/settings.json";
  struct Case {
    const char* name;
    // Runs on a file system that already holds a well-saved file, so each case adds just its own
    // fault.
    std::function<void(test::MemoryFileSystem&)> spoil;
  };
  const std::vector<Case> cases{
      {"broken", [&](test::MemoryFileSystem& f) { f.add_file(file, "{\"version\":1,", 0600); }},
      {"another format", [&](test::MemoryFileSystem& f) { f.add_file(file, R"({"version":2,"settings":{}})", 0600); }},
      {"a wrong member",
       [&](test::MemoryFileSystem& f) { f.add_file(file, R"({"version":1,"settings":{"keepInTray":"yes"}})", 0600); }},
      {"readable by others", [&](test::MemoryFileSystem& f) { f.set_mode(file, 0644); }},
      {"another owner", [&](test::MemoryFileSystem& f) { f.set_owner(file, 1001); }},
      {"a link",
       [&](test::MemoryFileSystem& f) {
         // The target gets the good content and mode 0600, leaving the link itself as the only
         // fault. The content has to be copied before the file is removed.
         f.add_file("/home/user/elsewhere.json", f.content(file).value(), 0600);
         (void)f.remove(file);
         f.add_link(file, "/home/user/elsewhere.json");
       }},
      {"too long",
       [&](test::MemoryFileSystem& f) { f.add_file(file, std::string(std::size_t{70} * 1024, ' '), 0600); }},
      {"a folder others can write", [&](test::MemoryFileSystem& f) { f.set_mode(kDataFolder, 0777); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new file system for each case, so no fault carries over into the next.
    test::MemoryFileSystem files;
    const platform::Environment env = memory_home(files);
    const auto facts = platform::linux_facts();
    ASSERT_TRUE(save_settings(settings_from_json(full()).value(), env, facts, files));
    c.spoil(files);
    EXPECT_EQ(load_settings(env, facts, files), AppSettings{});
  }
}

}  // namespace
}  // namespace velmar::glance
