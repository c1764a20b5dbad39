#pragma once
// The alerts: after every good reading each kind is checked against its
// line, and an alert is sent when a value crosses it (once: again only after
// it went back). The crossing state is kept in the data folder
// (records/alerts.json, owner-only), so a restart never repeats an alert;
// the state of a kind is forgotten when its settings change.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "native/glance/account_glance.hpp"
#include "native/glance/readings.hpp"
#include "native/glance/settings.hpp"
#include "native/platform/environment.hpp"
#include "native/platform/file_system.hpp"
#include "native/platform/platform_facts.hpp"

namespace velmar::glance {

enum class AlertKind : std::uint8_t { balance, budget, key_quota };

// One desktop notification: its texts (in the language of the page; never a
// key's secret or a token), the page it opens and an id that names what it
// is about ("balance", "budget", "key-quota:ID"), so a later one of the same
// replaces it.
struct Alert {
  AlertKind kind = AlertKind::balance;
  std::string id;
  std::string title;
  std::string body;
  Page page = Page::overview;
};

// What has crossed its line, as last saved.
struct AlertState {
  // The line each state was reached against: a crossing under another line
  // counts for nothing.
  std::optional<double> balance_line;
  bool balance_crossed = false;
  std::optional<double> budget_line;
  bool budget_crossed = false;
  // Per key id: 0, 80 or 100 (the highest line its use has reached).
  std::map<std::string, int> key_levels;

  friend bool operator==(const AlertState&, const AlertState&) = default;
};

// The state after `reading` under `settings`, and the alerts it sends.
// Pure: the rules without the file.
struct Crossings {
  AlertState state;
  std::vector<Alert> alerts;
};
Crossings check_alerts(const AlertState& before, const AppSettings& settings, const Reading& reading);

// "US$4.20": two decimals, a minus sign before the currency.
std::string format_usd(double amount);

// The crossing state in its file.
class AlertBook {
 public:
  AlertBook(platform::Environment env, platform::PlatformFacts facts, platform::FileSystem& files);

  // Checks `reading` and keeps the state when it changed; the alerts to send.
  std::vector<Alert> check(const AppSettings& settings, const Reading& reading);
  // Forgets the crossings of the kinds whose settings differ between
  // `before` and `after`.
  void settings_changed(const AppSettings& before, const AppSettings& after);

  // The state as saved (for tests).
  AlertState saved();

 private:
  AlertState load();
  void save(const AlertState& state);
  // The state: read once, then kept here (also when a save fails, so a disk
  // that fails does not make an alert repeat).
  AlertState& state();
  void keep(AlertState next);

  platform::Environment env_;
  platform::PlatformFacts facts_;
  platform::FileSystem& files_;
  std::mutex mutex_;
  std::optional<AlertState> state_;
};

}  // namespace velmar::glance
