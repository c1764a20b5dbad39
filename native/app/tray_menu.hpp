#pragma once
// The tray icon's menu, as a model for any backend (menu_model.hpp).

#include "native/app/menu_model.hpp"

namespace velmar::app {

// The ids of the menu's items.
inline constexpr const char* kTrayShowItem = "tray-show";
inline constexpr const char* kTrayQuitItem = "tray-quit";

// The tray icon "main" with the app's icon and title, and its menu: "显示主窗口"
// (also the icon's secondary activation), "退出". The texts are in the
// language of the calling thread.
TrayModel tray_menu_model();

}  // namespace velmar::app
