// The desktop shell's tray icon and its menu, and the shell's own texts in
// the language the page chose.

#include "native/app/gtk/shell_internal.hpp"

namespace velmar::app {

namespace {

constexpr std::string_view kShowItem = i18n::N_("显示主窗口");
constexpr std::string_view kQuitItem = i18n::N_("退出");

}  // namespace

void Shell::create_tray() {
  menu_ = gtk_menu_new();
  tray_show_ = gtk_menu_item_new_with_label("");
  gtk_widget_set_name(tray_show_, "tray-show");
  tray_quit_ = gtk_menu_item_new_with_label("");
  gtk_widget_set_name(tray_quit_, "tray-quit");
  g_signal_connect(tray_show_, "activate", G_CALLBACK(on_tray_item), this);
  g_signal_connect(tray_quit_, "activate", G_CALLBACK(on_tray_item), this);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), tray_show_);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), tray_quit_);

  indicator_ = new_tray_indicator("main", kAppId);
  if (const auto icons = build_tree_icons()) app_indicator_set_icon_theme_path(indicator_, icons->c_str());
  // The labels and the title before the menu goes on the bus: the first
  // layout a desktop reads is already in the page's language.
  shown_language_.reset();
  follow_language();
  gtk_widget_show_all(menu_);
  app_indicator_set_menu(indicator_, GTK_MENU(menu_));
  // Desktops open the menu on a click; the secondary (middle) click shows
  // the window.
  app_indicator_set_secondary_activate_target(indicator_, tray_show_);
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
}

void Shell::follow_language() {
  const i18n::Language now = language();
  if (shown_language_ == now) return;
  shown_language_ = now;
  const i18n::LanguageScope scope(now);
  const std::string title = i18n::tr(kTitle);
  if (window_ != nullptr) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  if (indicator_ != nullptr) app_indicator_set_title(indicator_, title.c_str());
  // The menu's items keep their widgets (and ids on the bus); only their
  // labels change, which the menu's exporter passes on to the desktop.
  if (tray_show_ != nullptr) gtk_menu_item_set_label(GTK_MENU_ITEM(tray_show_), i18n::tr(kShowItem).c_str());
  if (tray_quit_ != nullptr) gtk_menu_item_set_label(GTK_MENU_ITEM(tray_quit_), i18n::tr(kQuitItem).c_str());
}

void Shell::on_tray_item(GtkMenuItem* item, gpointer data) {
  auto* self = static_cast<Shell*>(data);
  const char* id = gtk_widget_get_name(GTK_WIDGET(item));
  if (std::strcmp(id, "tray-show") == 0) {
    show_main_window();
  } else if (std::strcmp(id, "tray-quit") == 0) {
    self->request_exit();
  }
}

}  // namespace velmar::app
