// The history of spend: the gateway's day, one row per day, the file's
// rules, the view with unknown days and the CSV.

#include "native/glance/history.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "native/platform/posix/posix_file_system.hpp"
#include "tests/glance/fakes.hpp"
#include "tests/support/temp_dir.hpp"

namespace velmar::glance {
namespace {

using namespace std::chrono_literals;
using testing::kDataFolder;
using testing::memory_home;

using Time = std::chrono::system_clock::time_point;

// 2026-12-15 00:00:00 UTC.
const Time kMidnightUtc = Time(std::chrono::sys_days(std::chrono::year{2026} / 12 / 15));

// Where HistoryStore keeps its rows under the home that memory_home makes. The tests plant, spoil
// and inspect the file here, so this must match the path the store works out for itself.
const std::string kFile = std::string(kDataFolder) + "/spend-history.json";

// Takes its figures in the order of a SpendDay row (spend, requests, balance), whereas Reading
// begins with the balance. All three have the same type, so a swap would compile unnoticed. The
// keys are left absent.
Reading reading(std::optional<double> spend, std::optional<double> requests, std::optional<double> balance) {
  return Reading{balance, spend, requests, std::nullopt};
}

// The machine's own zone plays no part: the day is Shanghai's in New York,
// in Kolkata and in UTC alike.
TEST(SpendHistoryDay, TheDayIsShanghaisWhateverTheMachinesZone) {
  // Shanghai is eight hours ahead of UTC, so its day begins at 16:00 UTC on the date before.
  // kMidnightUtc - 8h is therefore the first moment of the 15th, and one second earlier is still
  // the 14th. The last two cases cross into a leap day and a new year.
  const std::vector<std::pair<Time, const char*>> cases{
      {kMidnightUtc - 8h - 1s, "2026-12-14"},
      {kMidnightUtc - 8h, "2026-12-15"},
      {kMidnightUtc, "2026-12-15"},
      {kMidnightUtc + 15h + 59min + 59s, "2026-12-15"},
      {kMidnightUtc + 16h, "2026-12-16"},
      {Time(std::chrono::sys_days(std::chrono::year{2024} / 2 / 28)) + 16h, "2024-02-29"},
      {Time(std::chrono::sys_days(std::chrono::year{2026} / 12 / 31)) + 16h, "2027-01-01"},
  };
  const char* old = std::getenv("TZ");  // NOLINT(concurrency-mt-unsafe): the test's own thread only
  // Copied before the first setenv, which may invalidate the pointer getenv returned. After that,
  // old serves only to tell whether TZ was set at all.
  const std::string saved = old != nullptr ? old : "";
  for (const char* zone : {"America/New_York", "Asia/Kolkata", "UTC"}) {
    ::setenv("TZ", zone, 1);  // NOLINT(concurrency-mt-unsafe)
    ::tzset();                // NOLINT(concurrency-mt-unsafe)
    for (const auto& [time, day] : cases) {
      SCOPED_TRACE(std::string(zone) + " " + day);
      EXPECT_EQ(shanghai_day(time), day);
    }
  }
  // The zone belongs to the whole process, so later tests would inherit the last one tried. An
  // unset TZ is unset again, because an empty value is not the same as none.
  if (old != nullptr) {
    ::setenv("TZ", saved.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
  } else {
    ::unsetenv("TZ");  // NOLINT(concurrency-mt-unsafe)
  }
  ::tzset();  // NOLINT(concurrency-mt-unsafe)
}

// The members are built in this order: memory_home needs the disk, and the store needs both.
class SpendHistoryStore : public ::testing::Test {
 protected:
  test::MemoryFileSystem files;
  platform::Environment env = memory_home(files);
  HistoryStore store{env, platform::linux_facts(), files};
};

TEST_F(SpendHistoryStore, EachReadingIsTheDaysLastAndCounted) {
  store.record(reading(0.5, 3, 42), kMidnightUtc);
  store.record(reading(0.75, 5, 41.75), kMidnightUtc + 1h);
  // A reading without today's usage keeps the day's spend and requests.
  store.record(reading(std::nullopt, std::nullopt, 41.5), kMidnightUtc + 2h);
  // The next day in Shanghai begins at 16:00 UTC.
  store.record(reading(0.1, 1, 41.4), kMidnightUtc + 16h);
  const std::vector<SpendDay> rows = store.rows();
  ASSERT_EQ(rows.size(), 2U);
  // The spend and requests come from the second reading and the balance from the third, which had
  // no usage; all three are counted.
  EXPECT_EQ(rows[0], (SpendDay{"2026-12-15", 0.75, 5, 41.5, 3}));
  EXPECT_EQ(rows[1], (SpendDay{"2026-12-16", 0.1, 1, 41.4, 1}));
  EXPECT_EQ(files.status(kFile)->mode, 0600U);
  EXPECT_EQ(files.status(kDataFolder)->mode, 0700U);
  // A reading with no figure at all is no reading.
  store.record(reading(std::nullopt, std::nullopt, std::nullopt), kMidnightUtc + 17h);
  // Still 1: the empty reading at 17:00 UTC fell on this same Shanghai day and was not counted.
  EXPECT_EQ(store.rows()[1].readings, 1U);
}

TEST_F(SpendHistoryStore, TheViewEndsTodayAndShowsUnseenDaysAsUnknown) {
  store.record(reading(1, 10, 50), kMidnightUtc - 48h);
  store.record(reading(2, 20, 48), kMidnightUtc);
  // Four days ending today, the 15th, so the view begins on the 12th. The reading 48 hours back
  // lands on the 13th, and the gaps on the 12th and 14th are filled with rows of unknown figures.
  const SpendHistory view = store.view(4, kMidnightUtc + 1h);
  ASSERT_EQ(view.days.size(), 4U);
  EXPECT_EQ(view.days[0], (SpendDay{"2026-12-12", std::nullopt, std::nullopt, std::nullopt, 0}));
  EXPECT_EQ(view.days[1], (SpendDay{"2026-12-13", 1, 10, 50, 1}));
  EXPECT_EQ(view.days[2], (SpendDay{"2026-12-14", std::nullopt, std::nullopt, std::nullopt, 0}));
  EXPECT_EQ(view.days[3], (SpendDay{"2026-12-15", 2, 20, 48, 1}));
  // Nothing seen yet: every day unknown, none zero.
  test::MemoryFileSystem empty;
  HistoryStore none(memory_home(empty), platform::linux_facts(), empty);
  const SpendHistory blank = none.view(30, kMidnightUtc);
  ASSERT_EQ(blank.days.size(), 30U);
  // Today is one of the 30 days, so the first is 29 days before 15 December.
  EXPECT_EQ(blank.days.front().day, "2026-11-16");
  for (const SpendDay& day : blank.days) {
    EXPECT_EQ(day.spend, std::nullopt);
    EXPECT_EQ(day.readings, 0U);
  }
}

TEST_F(SpendHistoryStore, AtMost400RowsTheOldestGo) {
  // 400 days on file, the last yesterday's.
  Json days = Json::array();
  // Counts down so that the rows run from oldest to newest, as the file requires. Each row's spend
  // is its age in days, which tells later which rows were kept.
  for (int back = 400; back >= 1; --back) {
    days.push_back({{"day", shanghai_day(kMidnightUtc - std::chrono::days{back})},
                    {"spend", back},
                    {"requests", 1},
                    {"balance", 1},
                    {"readings", 1}});
  }
  // Planted with mode 0600, because a file that the group may read is ignored.
  files.add_file(kFile, Json{{"version", 1}, {"days", days}}.dump(), 0600);
  ASSERT_EQ(store.rows().size(), 400U);
  store.record(reading(0.5, 1, 1), kMidnightUtc);
  const std::vector<SpendDay> rows = store.rows();
  ASSERT_EQ(rows.size(), 400U);
  // The new day would be row 401, so the row with spend 400 went and the one with 399 is now the
  // oldest.
  EXPECT_EQ(rows.front().spend, 399);
  EXPECT_EQ(rows.back(), (SpendDay{"2026-12-15", 0.5, 1, 1, 1}));
  EXPECT_LT(files.content(kFile)->size(), 256U * 1024U);
  // A file of more rows than that is none.
  days.push_back({{"day", "2026-12-16"}, {"spend", 1}, {"requests", 1}, {"balance", 1}, {"readings", 1}});
  // The array still holds the 400 planted rows, so these two make 402. Such a file is ignored as a
  // whole, not cut down to the newest 400.
  days.push_back({{"day", "2026-12-17"}, {"spend", 1}, {"requests", 1}, {"balance", 1}, {"readings", 1}});
  files.add_file(kFile, Json{{"version", 1}, {"days", days}}.dump(), 0600);
  EXPECT_TRUE(store.rows().empty());
}

TEST_F(SpendHistoryStore, AFileTheUserCouldNotHaveWrittenIsIgnoredAndNotFollowed) {
  // spoil works on a disk that already holds a valid history, so a case needs to change only the
  // one thing it is about.
  struct Case {
    const char* name;
    std::function<void(test::MemoryFileSystem&)> spoil;
  };
  const std::string elsewhere = "/home/user/elsewhere.json";
  const std::vector<Case> cases{
      {"broken", [](test::MemoryFileSystem& f) { f.add_file(kFile, R"({"version":1,"days":[)", 0600); }},
      {"a row out of order",
       [](test::MemoryFileSystem& f) {
         // Each row is valid by itself; only their order is wrong.
         f.add_file(kFile,
                    R"({"version":1,"days":[{"day":"2026-12-02","spend":1,"requests":1,"balance":1,"readings":1},)"
                    R"({"day":"2026-12-01","spend":1,"requests":1,"balance":1,"readings":1}]})",
                    0600);
       }},
      {"a day that is none",
       [](test::MemoryFileSystem& f) {
         // The text has the right form, but February has no 30th.
         f.add_file(kFile,
                    R"({"version":1,"days":[{"day":"2026-02-30","spend":1,"requests":1,"balance":1,"readings":1}]})",
                    0600);
       }},
      {"another owner", [](test::MemoryFileSystem& f) { f.set_owner(kFile, 0); }},
      {"readable by the group", [](test::MemoryFileSystem& f) { f.set_mode(kFile, 0640); }},
      {"a link",
       [&](test::MemoryFileSystem& f) {
         (void)f.remove(kFile);
         // The target holds a valid history, so following the link would show its row.
         f.add_link(kFile, elsewhere);
       }},
      {"a second name",
       [&](test::MemoryFileSystem& f) {
         (void)f.remove(kFile);
         // Content, owner and mode are all acceptable here; only the second name for the same file
         // gives it away.
         f.add_hard_link(kFile, elsewhere);
       }},
      {"too long",
       [](test::MemoryFileSystem& f) { f.add_file(kFile, std::string(std::size_t{300} * 1024, ' '), 0600); }},
  };
  // A valid history with figures of its own, so a missed check shows up as a row of nines and not
  // as an empty result.
  const std::string foreign_text =
      R"({"version":1,"days":[{"day":"2026-12-01","spend":9,"requests":9,"balance":9,"readings":9}]})";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::MemoryFileSystem disk;
    HistoryStore history(memory_home(disk), platform::linux_facts(), disk);
    disk.add_file(elsewhere, foreign_text, 0600);
    disk.add_file(kFile, foreign_text, 0600);
    // Runs after both files are in place, since some cases remove kFile or change its owner or
    // mode.
    c.spoil(disk);
    EXPECT_TRUE(history.rows().empty());
    EXPECT_EQ(history.view(30, kMidnightUtc).days.front().readings, 0U);
    // The next reading starts the history afresh in a file of its own; what
    // a link or a second name pointed at is left as it was.
    history.record(reading(1, 2, 3), kMidnightUtc);
    EXPECT_EQ(history.rows(), (std::vector<SpendDay>{{"2026-12-15", 1, 2, 3, 1}}));
    EXPECT_EQ(disk.entry_status(kFile)->is_regular, true);
    // Writing in place would have changed this text through the link or the second name, so the
    // store must put a new file at kFile.
    EXPECT_EQ(disk.content(elsewhere), foreign_text);
  }
}

TEST_F(SpendHistoryStore, AFailedWriteKeepsTheHistoryThatWas) {
  store.record(reading(1, 1, 1), kMidnightUtc);
  // The rename fails as on a full disk, after the new content has been prepared but before it
  // takes the old file's place.
  files.fail(test::MemoryFileSystem::Step::rename, ENOSPC);
  store.record(reading(2, 2, 2), kMidnightUtc + 1h);
  files.clear_failures();
  EXPECT_EQ(store.rows(), (std::vector<SpendDay>{{"2026-12-15", 1, 1, 1, 1}}));
  // The failed attempt leaves no temporary file beside the history.
  EXPECT_EQ(files.tree(kDataFolder), std::vector<std::string>{kFile});
}

TEST_F(SpendHistoryStore, ClearingForgetsEveryRow) {
  // Clearing when no file exists counts as success, so callers need not check first.
  EXPECT_TRUE(store.clear());  // nothing to clear
  store.record(reading(1, 1, 1), kMidnightUtc);
  ASSERT_TRUE(store.clear());
  EXPECT_TRUE(store.rows().empty());
  // The file itself is gone, not merely emptied of rows.
  EXPECT_FALSE(files.content(kFile));
}

TEST(SpendHistoryCsv, PlainDecimalsAndEmptyUnknowns) {
  // The values are picked for their formatting: 0.000001 and 1e21 would often be printed with an
  // exponent, and -0.0 with its sign. An unknown figure becomes an empty field, while a known zero
  // is written as 0.
  const std::vector<SpendDay> rows{{"2026-12-14", 0.6, 12, 42.5, 3},
                                   {"2026-12-15", std::nullopt, 0, 1234567.89, 1},
                                   {"2026-12-16", 0.000001, std::nullopt, std::nullopt, 1},
                                   {"2026-12-17", 1e21, -0.0, -3.25, 1}};
  EXPECT_EQ(history_csv(rows),
            "day,spend_usd,requests,balance_usd\n"
            "2026-12-14,0.6,12,42.5\n"
            "2026-12-15,,0,1234567.89\n"
            "2026-12-16,0.000001,,\n"
            "2026-12-17,1000000000000000000000,0,-3.25\n");
  // No rows still gives the header line.
  EXPECT_EQ(history_csv({}), "day,spend_usd,requests,balance_usd\n");
  // 16:00 UTC on the 15th is already the 16th in Shanghai, and the file name follows that day.
  EXPECT_EQ(export_file_name(kMidnightUtc + 16h), "velmar-spend-2026-12-16.csv");
}

// On a real disk, as an unprivileged user would find it: the file is the
// user's and nobody else may read it.
TEST(SpendHistoryDisk, TheFileIsOwnerOnlyOnARealDisk) {
  test::TempDir dir;
  platform::Environment env;
  env.home = dir.path();
  platform::PosixFileSystem disk;
  HistoryStore history(env, platform::linux_facts(), disk);
  history.record(reading(1, 2, 3), kMidnightUtc);
  // The test makes none of the folders below the home, so record() has to create the whole path.
  const std::string file = dir / ".local/share/VELMAR Deruzev/spend-history.json";
  auto status = disk.status(file);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->mode, 0600U);
  // Reading back goes through the store's checks on the file, so what it writes on a real disk
  // must also pass them.
  EXPECT_EQ(history.rows().size(), 1U);
}

}  // namespace
}  // namespace velmar::glance
