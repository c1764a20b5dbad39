#pragma once
// The application as the desktop knows it: its id, its title and its main
// window, the same for every window backend.

#include <string_view>

#include "native/support/i18n.hpp"

namespace velmar::app {

// The application's id: its name on the session bus, its icon's name.
inline constexpr const char* kAppId = "com.corvane.deruzev";
// The window's and the tray icon's title, given through i18n::tr.
inline constexpr std::string_view kTitle = i18n::N_("VELMAR 工具箱");

// The main window: its label, its inner size and the smallest inner size,
// in logical pixels.
inline constexpr const char* kWindowLabel = "main";
inline constexpr int kWindowWidth = 1180;
inline constexpr int kWindowHeight = 760;
inline constexpr int kWindowMinWidth = 920;
inline constexpr int kWindowMinHeight = 640;

}  // namespace velmar::app
