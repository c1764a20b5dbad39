#pragma once
// The tray icon's menu, as a model for any backend (menu_model.hpp): the
// account at a glance while signed in, then the window's and the app's
// items.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "native/app/menu_model.hpp"
#include "native/glance/account_glance.hpp"

namespace velmar::app {

// The ids of the menu's items.
inline constexpr const char* kTrayShowItem = "tray-show";
inline constexpr const char* kTrayQuitItem = "tray-quit";
inline constexpr const char* kTrayRefreshItem = "tray-refresh";
// The text items: the account's state (signed out, expired), its figures,
// when they were read, and a failed refresh.
inline constexpr const char* kTrayAccountItem = "tray-account";
inline constexpr const char* kTrayBalanceItem = "tray-balance";
inline constexpr const char* kTraySpendItem = "tray-spend";
inline constexpr const char* kTrayUpdatedItem = "tray-updated";
inline constexpr const char* kTrayFailedItem = "tray-failed";

// The time of day a reading was made ("14:05"), from milliseconds since the
// epoch.
using ClockText = std::function<std::string(std::int64_t)>;

// The machine's local time of day, HH:MM ("--:--" for a time it cannot
// tell).
std::string local_clock_text(std::int64_t epoch_ms);

// The tray icon "main" with the app's icon and its menu. Without a glance
// (the account not heard of yet): "显示主窗口" (also the icon's secondary
// activation), "退出". Signed in: "余额 US$42.50", "今日消费 US$0.60",
// "更新于 14:05" (or "尚未更新"), "上次刷新失败" after a failed refresh,
// "立即刷新", a separator, then the two items; signed out "未登录", an
// expired session "登录已过期", each before a separator and the two items.
// The title names the app and, when known, the balance; the label is the
// balance. The texts are in the language of the calling thread.
TrayModel tray_menu_model(const std::optional<glance::AccountGlance>& glance = std::nullopt,
                          const ClockText& clock_text = local_clock_text);

}  // namespace velmar::app
