/*
 * Checks, loads and saves the app's settings. settings_from_json is the one gate: every member
 * must be there with the right type, and a refusal names the member at fault. load_settings passes
 * the stored object through the same gate and falls back to defaults on any failure, so it reports
 * no error, while save_settings does. Both share one file shape, a version beside a "settings"
 * object.
 */
#include "native/glance/settings.hpp"

#include <algorithm>
#include <cmath>

#include "native/glance/files.hpp"
#include "native/platform/private_file.hpp"
#include "native/support/i18n.hpp"
#include "native/support/text.hpp"
#include "native/support/wire_json.hpp"

namespace velmar::glance {

namespace {

constexpr int kFileFormat = 1;
constexpr std::uint64_t kMaxSettingsBytes = std::uint64_t{64} * 1024U;
// A member named in the refusal is cut to this many characters.
constexpr std::size_t kMaxNamedScalars = 64;

Unexpected<std::string> invalid(std::string_view member) {
  return fail(i18n::tr("设置无效：") + text::quotable(member, kMaxNamedScalars));
}

const Json* member_of(const Json& object, std::string_view name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// `name` is looked up in `object`; `path` is the dotted name for the refusal, since two alerts
// have an "on". Nothing is converted: 1 or "true" is no flag.
Result<bool> flag(const Json& object, std::string_view name, std::string_view path) {
  const Json* value = member_of(object, name);
  if (value == nullptr || !value->is_boolean()) return invalid(path);
  return value->get<bool>();
}

// A line: null (not set) or a finite number of at least 0.
Result<std::optional<double>> line(const Json& object, std::string_view name, std::string_view path) {
  const Json* value = member_of(object, name);
  // Missing and null differ: "not set" has to be said with null.
  if (value == nullptr) return invalid(path);
  if (value->is_null()) return std::optional<double>{};
  if (!value->is_number()) return invalid(path);
  const double number = value->get<double>();
  if (!std::isfinite(number) || number < 0) return invalid(path);
  // Negative zero passes the test above, as it is not below 0, and becomes plain 0 here.
  return std::optional<double>{number == 0 ? 0.0 : number};
}

Result<const Json*> part(const Json& object, std::string_view name) {
  const Json* value = member_of(object, name);
  if (value == nullptr || !value->is_object()) return invalid(name);
  return value;
}

Result<int> refresh_minutes(const Json& object) {
  const Json* value = member_of(object, "refreshMinutes");
  if (value == nullptr || !value->is_number()) return invalid("refreshMinutes");
  const double number = value->get<double>();
  for (int choice : kRefreshChoices) {
    // Compared as doubles, so a fraction such as 5.5 equals no whole choice and is refused, not
    // rounded.
    if (number == choice) return choice;
  }
  return invalid("refreshMinutes");
}

}  // namespace

Result<AppSettings> settings_from_json(const Json& value) {
  if (!value.is_object()) return invalid("settings");
  AppSettings settings;
  TRY_LET(keep, flag(value, "keepInTray", "keepInTray"));
  TRY_LET(login, flag(value, "startAtLogin", "startAtLogin"));
  TRY_LET(minutes, refresh_minutes(value));
  settings.keep_in_tray = keep;
  // Starting at login holds only together with staying in the tray: login true with keep false is
  // accepted but stored as false.
  settings.start_at_login = keep && login;
  settings.refresh_minutes = minutes;

  TRY_LET(balance, part(value, "balanceAlert"));
  TRY_LET(balance_on, flag(*balance, "on", "balanceAlert.on"));
  TRY_LET(below, line(*balance, "below", "balanceAlert.below"));
  settings.balance_alert = {balance_on, below};

  TRY_LET(budget, part(value, "budgetAlert"));
  TRY_LET(budget_on, flag(*budget, "on", "budgetAlert.on"));
  TRY_LET(above, line(*budget, "above", "budgetAlert.above"));
  settings.budget_alert = {budget_on, above};

  TRY_LET(quota, part(value, "keyQuotaAlert"));
  TRY_LET(quota_on, flag(*quota, "on", "keyQuotaAlert.on"));
  // This alert has a switch but no line of its own.
  settings.key_quota_alert = {quota_on};
  return settings;
}

std::optional<std::string> settings_file(const platform::Environment& env, const platform::PlatformFacts& facts) {
  return data_file(env, facts, "settings.json");
}

AppSettings load_settings(const platform::Environment& env, const platform::PlatformFacts& facts,
                          platform::FileSystem& files) {
  auto file = settings_file(env, facts);
  if (!file) return {};
  auto text = platform::read_private_file(files, *file, platform::trusted_user(env), kMaxSettingsBytes);
  if (!text) return {};
  // Broken text throws nothing; it gives a value that is not an object, and so the defaults.
  const Json root = Json::parse(*text, nullptr, false);
  if (!root.is_object()) return {};
  if (auto format = root.find("version"); format == root.end() || *format != kFileFormat) return {};
  auto saved = root.find("settings");
  if (saved == root.end()) return {};
  auto settings = settings_from_json(*saved);
  // All or nothing: one bad member gives the defaults for the others too, never a mix.
  return settings ? *settings : AppSettings{};
}

Status save_settings(const AppSettings& settings, const platform::Environment& env,
                     const platform::PlatformFacts& facts, platform::FileSystem& files) {
  auto file = settings_file(env, facts);
  if (!file) return fail(i18n::tr("无法确定应用数据目录"));
  // The ordered kind keeps the members as inserted, with the version first in the file.
  OrderedJson root;
  root["version"] = kFileFormat;
  root["settings"] = wire::to_json(settings);
  const std::string text = root.dump(2) + "\n";
  // Unlike a lost history row, a failed write is told to the caller, with the cause added to the
  // message.
  if (Status written =
          platform::write_private_file(files, *file, text, platform::trusted_user(env), platform::unique_write_stamp());
      !written) {
    return fail(i18n::tr("保存设置失败：") + written.error());
  }
  return {};
}

}  // namespace velmar::glance
