/*
 * Turns an optional account reading into a toolkit-free menu model. tray_menu_model puts the
 * account's lines and a separator first when there is a reading, then the show and quit items.
 * Amounts and the clock time become text while the model is built, so a new reading or another
 * language needs a new model.
 */
#include "native/app/tray_menu.hpp"

#include <array>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "native/app/app_identity.hpp"
#include "native/glance/alerts.hpp"
#include "native/support/i18n.hpp"

namespace velmar::app {

namespace {

// N_ only marks these constants for translation; the lookup happens in tr when a model is built.
constexpr std::string_view kShowLabel = i18n::N_("显示主窗口");
constexpr std::string_view kQuitLabel = i18n::N_("退出");
constexpr std::string_view kRefreshLabel = i18n::N_("立即刷新");
// A figure the account has not given.
constexpr std::string_view kUnknownFigure = "—";
constexpr std::int64_t kMsPerSecond = 1000;

std::string figure(const std::optional<double>& amount) {
  return amount ? glance::format_usd(*amount) : std::string(kUnknownFigure);
}

std::string balance_line(const glance::AccountGlance& glance) { return i18n::tr("余额 ") + figure(glance.balance); }

// The account's lines of the menu, before the separator.
std::vector<MenuItem> account_items(const glance::AccountGlance& glance, const ClockText& clock_text) {
  using glance::GlanceState;
  // Signed out or expired gives one line, without figures or a refresh item. The other states
  // share the full list below, where a missing amount shows as a dash.
  switch (glance.state) {
    case GlanceState::signed_out:
      return {MenuItem::text(kTrayAccountItem, i18n::tr("未登录"))};
    case GlanceState::expired:
      return {MenuItem::text(kTrayAccountItem, i18n::tr("登录已过期"))};
    case GlanceState::ok:
    case GlanceState::failing:
    case GlanceState::unknown:
      break;
  }
  std::vector<MenuItem> items = {
      MenuItem::text(kTrayBalanceItem, balance_line(glance)),
      MenuItem::text(kTraySpendItem, i18n::tr("今日消费 ") + figure(glance.today_spend)),
      MenuItem::text(kTrayUpdatedItem,
                     glance.read_at ? i18n::tr("更新于 ") + clock_text(*glance.read_at) : i18n::tr("尚未更新")),
  };
  if (glance.state == GlanceState::failing) items.push_back(MenuItem::text(kTrayFailedItem, i18n::tr("上次刷新失败")));
  items.push_back(MenuItem::action(kTrayRefreshItem, i18n::tr(kRefreshLabel)));
  return items;
}

// Stricter than the menu's balance line: in the unknown state a balance still appears in the menu,
// but not in the title or label.
bool shows_balance(const glance::AccountGlance& glance) {
  using glance::GlanceState;
  return glance.balance && (glance.state == GlanceState::ok || glance.state == GlanceState::failing);
}

}  // namespace

std::string local_clock_text(std::int64_t epoch_ms) {
  // Whole seconds, rounded down (also before 1970).
  std::int64_t seconds = epoch_ms / kMsPerSecond;
  // Division truncates towards zero, so a negative remainder needs one second less: -1500 ms gives
  // -1 with remainder -500, hence -2, while -1000 ms stays at -1.
  if (epoch_ms % kMsPerSecond < 0) --seconds;
  const auto time = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&time, &local) == nullptr) return "--:--";
  std::array<char, 16> text{};
  const int written = std::snprintf(text.data(), text.size(), "%02d:%02d", local.tm_hour, local.tm_min);
  if (written <= 0) return "--:--";
  return {text.data(), static_cast<std::size_t>(written)};
}

TrayModel tray_menu_model(const std::optional<glance::AccountGlance>& glance, const ClockText& clock_text) {
  TrayModel model;
  model.id = "main";
  model.icon_name = kAppId;
  model.title = i18n::tr(kTitle);
  if (glance) {
    model.items = account_items(*glance, clock_text);
    model.items.push_back(MenuItem::separator());
    if (shows_balance(*glance)) {
      model.title += " · " + balance_line(*glance);
      // shows_balance has already checked that the balance is present, which this dereference
      // relies on.
      model.label = glance::format_usd(*glance->balance);
    }
  }
  model.items.push_back(MenuItem::action(kTrayShowItem, i18n::tr(kShowLabel)));
  model.items.push_back(MenuItem::action(kTrayQuitItem, i18n::tr(kQuitLabel)));
  model.secondary_item = kTrayShowItem;
  return model;
}

}  // namespace velmar::app
