#pragma once
// The history of spend: one row per day (the gateway's day, Asia/Shanghai)
// with the day's last reading and the number of readings, kept in the data
// folder (spend-history.json, owner-only, at most kMaxHistoryDays rows).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace velmar::glance
