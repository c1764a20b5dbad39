#pragma once
// The history of spend: one row per day (the gateway's day, Asia/Shanghai)
// with the day's last reading and the number of readings, kept in the data
// folder (spend-history.json, owner-only, at most kMaxHistoryDays rows).

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "native/glance/readings.hpp"
#include "native/platform/environment.hpp"
#include "native/platform/file_system.hpp"
#include "native/platform/platform_facts.hpp"
#include "native/support/result.hpp"
#include "native/support/wire.hpp"

namespace velmar::glance {

// The most rows kept (the oldest go) and the most days one view shows.
inline constexpr std::uint32_t kMaxHistoryDays = 400;
inline constexpr std::uint32_t kDefaultHistoryDays = 30;

struct SpendDay {
  std::string day;  // YYYY-MM-DD in Asia/Shanghai
  std::optional<double> spend;
  std::optional<double> requests;
  std::optional<double> balance;
  std::uint32_t readings = 0;  // 0: a day the app never saw

  friend bool operator==(const SpendDay&, const SpendDay&) = default;
};
constexpr auto wire_description(wire::Of<SpendDay> /*tag*/) {
  return wire::record("SpendDay",
                      "One day (YYYY-MM-DD, Asia/Shanghai): its last spend and balance in US dollars and its "
                      "requests, null and 0 readings for a day never seen.",
                      wire::member("day", &SpendDay::day), wire::member("spend", &SpendDay::spend),
                      wire::member("requests", &SpendDay::requests), wire::member("balance", &SpendDay::balance),
                      wire::member("readings", &SpendDay::readings));
}

struct SpendHistory {
  std::vector<SpendDay> days;  // oldest first, ending with today
};
constexpr auto wire_description(wire::Of<SpendHistory> /*tag*/) {
  return wire::record("SpendHistory", "The last days, oldest first, ending with today in Asia/Shanghai.",
                      wire::member("days", &SpendHistory::days));
}

// The gateway's day (Asia/Shanghai: UTC+8 all year) at `time`, YYYY-MM-DD.
std::string shanghai_day(std::chrono::system_clock::time_point time);

// The history's CSV: a header, then one row per known day, oldest first,
// numbers as plain decimals and an unknown figure empty.
std::string history_csv(const std::vector<SpendDay>& rows);

// "velmar-spend-YYYY-MM-DD.csv" for the day of `time`.
std::string export_file_name(std::chrono::system_clock::time_point time);

// The rows in their file. Each reading changes the day's row; a file that is
// missing, broken, foreign or linked is no history (and is replaced by the
// next reading's).
class HistoryStore {
 public:
  HistoryStore(platform::Environment env, platform::PlatformFacts facts, platform::FileSystem& files);

  // Makes `reading` the last of the day of `time` (a figure it lacks keeps
  // the day's earlier one) and counts it. Best effort: a failure to keep it
  // is not reported.
  void record(const Reading& reading, std::chrono::system_clock::time_point time);
  // The `days` days ending with the day of `time`, oldest first, a day
  // without a row as unknown.
  SpendHistory view(std::uint32_t days, std::chrono::system_clock::time_point time);
  // Every row kept, oldest first.
  std::vector<SpendDay> rows();
  // Forgets every row.
  Status clear();

 private:
  std::vector<SpendDay> load();

  platform::Environment env_;
  platform::PlatformFacts facts_;
  platform::FileSystem& files_;
  std::mutex mutex_;
};

}  // namespace velmar::glance
