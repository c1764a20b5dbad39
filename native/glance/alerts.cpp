/*
 * Decides which notifications a reading of the account's figures sets off, and remembers across
 * restarts what was already announced. check_alerts is a plain step from the old state to the new
 * state and its alerts; AlertBook wraps it with a mutex, a cached state and a JSON file. check and
 * settings_changed take the lock, get the state through state() and hand the new one to keep(),
 * which writes the file only when something changed. The private methods take no lock themselves,
 * so their callers must hold it.
 */
#include "native/glance/alerts.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "native/glance/files.hpp"
#include "native/platform/private_file.hpp"
#include "native/support/i18n.hpp"
#include "native/support/text.hpp"

namespace velmar::glance {

namespace {

constexpr int kFileFormat = 1;
constexpr std::uint64_t kMaxStateBytes = std::uint64_t{64} * 1024U;
// A key's name in a notification is cut to this many characters.
constexpr std::size_t kMaxKeyNameScalars = 40;
// These are both percentages and the level values stored in the file. load() accepts only them and
// 0, so after a change here a saved file holding the old number is discarded whole.
constexpr int kNearlyUsed = 80;
constexpr int kUsedUp = 100;

// A key's name as a notification names it: one line, cut short.
std::string shown_name(std::string_view name) {
  std::string line = text::quotable(name, kMaxKeyNameScalars);
  // Going byte by byte does not damage UTF-8, since the bytes of a multibyte character are all
  // 0x80 or above.
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return line;
}

// With a quota of 10, a use of 7.9 gives 0, 8 gives 80 and 10 gives 100. For a quota of 0, any
// positive use gives 100, while 0 of 0 is NaN, fails both comparisons and gives 0.
int level_of(double used, double quota) {
  const double share = used / quota;
  if (share >= 1.0) return kUsedUp;
  if (share >= 0.8) return kNearlyUsed;
  return 0;
}

Alert key_alert(const KeyQuota& key, int level) {
  Alert alert;
  alert.kind = AlertKind::key_quota;
  alert.id = "key-quota:" + key.id;
  alert.page = Page::keys;
  alert.title = level == kUsedUp ? i18n::tr("VELMAR 密钥额度已用完") : i18n::tr("VELMAR 密钥额度已用 80%");
  alert.body = i18n::tr("密钥“") + shown_name(key.name) + i18n::tr("”已用 ") + format_usd(key.used.value_or(0)) +
               i18n::tr("，额度 ") + format_usd(key.quota);
  return alert;
}

// One line kind (balance below, spend above): the state after `value`.
template <class Crossed>
void check_line(bool on, const std::optional<double>& line, const std::optional<double>& value,
                std::optional<double>& state_line, bool& crossed, Crossed&& crossing, bool& fired) {
  fired = false;
  // Switching a kind off forgets its crossing, so switching it on again can alert at once.
  if (!on || !line) {
    state_line.reset();
    crossed = false;
    return;
  }
  // A crossing holds only for the line it was made against: with a balance of 4, raising the line
  // from 5 to 10 alerts again.
  if (state_line != line) {
    state_line = line;
    crossed = false;
  }
  // A reading without this figure keeps the crossing as it was, so a gap does not lead to a
  // repeated alert.
  if (!value) return;
  const bool now = crossing(*value, *line);
  // Fires only on the step from not crossed to crossed. For a balance line of 5, the readings 6,
  // 4, 3, 7, 4 fire at both 4s and not at 3.
  fired = now && !crossed;
  crossed = now;
}

// Absent and null both mean no number; another type clears ok. Since ok is never set back to true,
// the caller can read several members and test it once.
std::optional<double> number_member(const Json& object, const char* name, bool& ok) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_number()) {
    ok = false;
    return std::nullopt;
  }
  return it->get<double>();
}

// Unlike a number, a missing or null flag counts as an error.
bool bool_member(const Json& object, const char* name, bool& ok) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_boolean()) {
    ok = false;
    return false;
  }
  return it->get<bool>();
}

}  // namespace

std::string format_usd(double amount) {
  if (!std::isfinite(amount)) return "US$—";
  std::array<char, 64> digits{};
  // Formats the size without its sign, which is added at the end; a number too long for the buffer
  // ends as the dash below.
  auto [end, error] =
      std::to_chars(digits.data(), digits.data() + digits.size(), std::fabs(amount), std::chars_format::fixed, 2);
  if (error != std::errc()) return "US$—";
  std::string plain(digits.data(), end);
  // Thousands grouped as the page groups them.
  const std::size_t point = plain.find('.');
  std::string grouped;
  const std::size_t whole = point == std::string::npos ? plain.size() : point;
  for (std::size_t i = 0; i < whole; ++i) {
    // A comma goes in where the digits left are a multiple of three: 1234567.50 has 7 whole
    // digits, so commas fall before indexes 1 and 4, giving 1,234,567.50.
    if (i > 0 && (whole - i) % 3 == 0) grouped += ',';
    grouped += plain[i];
  }
  grouped += plain.substr(whole);
  // The sign depends on the rounded digits, so -0.001 shows as US$0.00 and not as minus zero.
  const bool negative = amount < 0 && grouped.find_first_not_of("0.,") != std::string::npos;
  return (negative ? "-US$" : "US$") + grouped;
}

Crossings check_alerts(const AlertState& before, const AppSettings& settings, const Reading& reading) {
  Crossings out{before, {}};
  AlertState& state = out.state;

  bool fired = false;
  // Both comparisons are strict: a balance or a spend exactly on its line has not crossed it.
  check_line(
      settings.balance_alert.on, settings.balance_alert.below, reading.balance, state.balance_line,
      state.balance_crossed, [](double value, double line) { return value < line; }, fired);
  if (fired) {
    out.alerts.push_back({AlertKind::balance, "balance", i18n::tr("VELMAR 余额不足"),
                          i18n::tr("余额 ") + format_usd(*reading.balance) + i18n::tr("，低于 ") +
                              format_usd(*settings.balance_alert.below),
                          Page::overview});
  }
  check_line(
      settings.budget_alert.on, settings.budget_alert.above, reading.today_spend, state.budget_line,
      state.budget_crossed, [](double value, double line) { return value > line; }, fired);
  if (fired) {
    out.alerts.push_back({AlertKind::budget, "budget", i18n::tr("VELMAR 今日消费超出预算"),
                          i18n::tr("今日消费 ") + format_usd(*reading.today_spend) + i18n::tr("，超过预算 ") +
                              format_usd(*settings.budget_alert.above),
                          Page::overview});
  }

  if (!settings.key_quota_alert.on) {
    state.key_levels.clear();
  } else if (reading.keys) {
    // Built anew from the keys in this reading, so levels of keys that are gone drop out. A
    // reading without a key list skips this branch and keeps the old levels.
    std::map<std::string, int> levels;
    for (const KeyQuota& key : *reading.keys) {
      auto was = before.key_levels.find(key.id);
      const int previous = was == before.key_levels.end() ? 0 : was->second;
      if (!key.used) {
        levels[key.id] = previous;
        continue;
      }
      const int level = level_of(*key.used, key.quota);
      // Only a rise alerts, and a jump from 0 to 100 sends one alert, not two. A fall is stored
      // silently, so a later rise alerts again.
      if (level > previous) out.alerts.push_back(key_alert(key, level));
      levels[key.id] = level;
    }
    state.key_levels = std::move(levels);
  }
  return out;
}

AlertBook::AlertBook(platform::Environment env, platform::PlatformFacts facts, platform::FileSystem& files)
    : env_(std::move(env)), facts_(facts), files_(files) {}

// A file that is absent, unreadable or wrong in any checked part gives the empty state as a whole,
// never a half-filled one.
AlertState AlertBook::load() {
  auto file = data_file(env_, facts_, "records/alerts.json");
  if (!file) return {};
  auto text = platform::read_private_file(files_, *file, platform::trusted_user(env_), kMaxStateBytes);
  if (!text) return {};
  // Parsing without exceptions yields a discarded value for bad text, which the object test then
  // rejects.
  const Json root = Json::parse(*text, nullptr, false);
  if (!root.is_object()) return {};
  if (auto format = root.find("version"); format == root.end() || *format != kFileFormat) return {};
  AlertState state;
  bool ok = true;
  auto balance = root.find("balance");
  auto budget = root.find("budget");
  auto keys = root.find("keys");
  if (balance == root.end() || !balance->is_object() || budget == root.end() || !budget->is_object() ||
      keys == root.end() || !keys->is_object()) {
    return {};
  }
  state.balance_line = number_member(*balance, "line", ok);
  state.balance_crossed = bool_member(*balance, "crossed", ok);
  state.budget_line = number_member(*budget, "line", ok);
  state.budget_crossed = bool_member(*budget, "crossed", ok);
  for (const auto& [id, level] : keys->items()) {
    if (!level.is_number_integer()) return {};
    const int value = level.get<int>();
    if (value != 0 && value != kNearlyUsed && value != kUsedUp) return {};
    state.key_levels[id] = value;
  }
  if (!ok) return {};
  return state;
}

void AlertBook::save(const AlertState& state) {
  auto file = data_file(env_, facts_, "records/alerts.json");
  if (!file) return;
  Json keys = Json::object();
  for (const auto& [id, level] : state.key_levels) keys[id] = level;
  // No line is written as null, which number_member reads back as no line.
  auto line = [](const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); };
  const Json root = {{"version", kFileFormat},
                     {"balance", {{"line", line(state.balance_line)}, {"crossed", state.balance_crossed}}},
                     {"budget", {{"line", line(state.budget_line)}, {"crossed", state.budget_crossed}}},
                     {"keys", std::move(keys)}};
  const platform::TrustedUser user = platform::trusted_user(env_);
  // Invalid UTF-8 in a key id is replaced, where the default handler would throw.
  const std::string text = root.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (!platform::write_private_file(files_, *file, text, user, platform::unique_write_stamp())) {
    // A state that could not be kept must not come back older: without one
    // an alert may repeat, with an old one it could be missed.
    platform::forget_private_file(files_, *file, user);
  }
}

// The caller must hold mutex_, also while it uses the returned reference.
AlertState& AlertBook::state() {
  if (!state_) state_ = load();
  return *state_;
}

void AlertBook::keep(AlertState next) {
  AlertState& current = state();
  if (next == current) return;
  current = std::move(next);
  save(current);
}

std::vector<Alert> AlertBook::check(const AppSettings& settings, const Reading& reading) {
  std::lock_guard lock(mutex_);
  Crossings crossings = check_alerts(state(), settings, reading);
  // The state is kept before the caller gets the alerts.
  keep(std::move(crossings.state));
  return std::move(crossings.alerts);
}

void AlertBook::settings_changed(const AppSettings& before, const AppSettings& after) {
  std::lock_guard lock(mutex_);
  // Must be a copy: keep() compares it with the cached state, and edits made in place would look
  // unchanged and never be saved.
  AlertState state = this->state();
  if (before.balance_alert != after.balance_alert) {
    state.balance_line.reset();
    state.balance_crossed = false;
  }
  if (before.budget_alert != after.budget_alert) {
    state.budget_line.reset();
    state.budget_crossed = false;
  }
  if (before.key_quota_alert != after.key_quota_alert) state.key_levels.clear();
  keep(std::move(state));
}

// Reads the file again and leaves the cached state alone.
AlertState AlertBook::saved() {
  std::lock_guard lock(mutex_);
  return load();
}

}  // namespace velmar::glance
