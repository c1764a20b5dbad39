#pragma once
// The app's own settings: the tray, the refresh of the account figures, the
// alerts. Kept in the data folder (settings.json, owner-only); a file that
// is missing, broken or not the user's own reads as the defaults.

#include <optional>
#include <string>
#include <string_view>

#include "native/platform/environment.hpp"
#include "native/platform/file_system.hpp"
#include "native/platform/platform_facts.hpp"
#include "native/support/json.hpp"
#include "native/support/result.hpp"
#include "native/support/wire.hpp"

namespace velmar::glance {

// The minutes between two refreshes the user may choose.
inline constexpr int kRefreshChoices[] = {5, 15, 30, 60};
inline constexpr int kDefaultRefreshMinutes = 15;

// The balance alert: on, and the line (US dollars) the balance must not go
// below; no alert until the line is set.
struct BalanceAlert {
  bool on = false;
  std::optional<double> below;

  friend bool operator==(const BalanceAlert&, const BalanceAlert&) = default;
};
constexpr auto wire_description(wire::Of<BalanceAlert> /*tag*/) {
  return wire::record("BalanceAlert", "The balance alert: on, and the line in US dollars (null: not set).",
                      wire::member("on", &BalanceAlert::on), wire::member("below", &BalanceAlert::below));
}

// The daily budget alert: today's spend above the line (US dollars).
struct BudgetAlert {
  bool on = false;
  std::optional<double> above;

  friend bool operator==(const BudgetAlert&, const BudgetAlert&) = default;
};
constexpr auto wire_description(wire::Of<BudgetAlert> /*tag*/) {
  return wire::record("BudgetAlert", "The daily budget alert: on, and the line in US dollars (null: not set).",
                      wire::member("on", &BudgetAlert::on), wire::member("above", &BudgetAlert::above));
}

// The key quota alert: a key with a quota at 80 % and at 100 % used.
struct KeyQuotaAlert {
  bool on = false;

  friend bool operator==(const KeyQuotaAlert&, const KeyQuotaAlert&) = default;
};
constexpr auto wire_description(wire::Of<KeyQuotaAlert> /*tag*/) {
  return wire::record("KeyQuotaAlert", "The key quota alert: on or off.", wire::member("on", &KeyQuotaAlert::on));
}

struct AppSettings {
  // Closing the window hides it; the app stays in the tray.
  bool keep_in_tray = false;
  // The app starts hidden in the tray at login (only with keep_in_tray).
  bool start_at_login = false;
  int refresh_minutes = kDefaultRefreshMinutes;
  BalanceAlert balance_alert;
  BudgetAlert budget_alert;
  KeyQuotaAlert key_quota_alert;

  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};
constexpr auto wire_description(wire::Of<AppSettings> /*tag*/) {
  return wire::record("AppSettings",
                      "The app's own settings: the tray, the refresh interval in minutes (5, 15, 30 or 60) and the "
                      "alerts.",
                      wire::member("keepInTray", &AppSettings::keep_in_tray),
                      wire::member("startAtLogin", &AppSettings::start_at_login),
                      wire::member("refreshMinutes", &AppSettings::refresh_minutes),
                      wire::member("balanceAlert", &AppSettings::balance_alert),
                      wire::member("budgetAlert", &AppSettings::budget_alert),
                      wire::member("keyQuotaAlert", &AppSettings::key_quota_alert));
}

// `value` (the settings as the page sends them: every member, of its type)
// as settings; "设置无效：" and the first member that is missing or wrong
// otherwise. A start at login without the tray is turned off.
Result<AppSettings> settings_from_json(const Json& value);

// Where the settings are kept; nothing without a data folder.
std::optional<std::string> settings_file(const platform::Environment& env, const platform::PlatformFacts& facts);

// The saved settings, or the defaults when there are none the user could
// have written (missing, broken, foreign, too long).
AppSettings load_settings(const platform::Environment& env, const platform::PlatformFacts& facts,
                          platform::FileSystem& files);

// Keeps `settings` durably (owner-only, through a temporary file).
Status save_settings(const AppSettings& settings, const platform::Environment& env,
                     const platform::PlatformFacts& facts, platform::FileSystem& files);

}  // namespace velmar::glance
