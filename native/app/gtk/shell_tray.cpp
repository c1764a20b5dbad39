// The desktop shell's tray icon and its menu.

#include "native/app/gtk/shell_internal.hpp"

namespace velmar::app {

void Shell::create_tray() {
  menu_ = gtk_menu_new();
  GtkWidget* show = gtk_menu_item_new_with_label("显示主窗口");
  gtk_widget_set_name(show, "tray-show");
  GtkWidget* quit = gtk_menu_item_new_with_label("退出");
  gtk_widget_set_name(quit, "tray-quit");
  g_signal_connect(show, "activate", G_CALLBACK(on_tray_item), this);
  g_signal_connect(quit, "activate", G_CALLBACK(on_tray_item), this);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), show);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), quit);
  gtk_widget_show_all(menu_);

  indicator_ = new_tray_indicator("main", kAppId);
  if (const auto icons = build_tree_icons()) app_indicator_set_icon_theme_path(indicator_, icons->c_str());
  app_indicator_set_title(indicator_, kTitle);
  app_indicator_set_menu(indicator_, GTK_MENU(menu_));
  // Desktops open the menu on a click; the secondary (middle) click shows
  // the window.
  app_indicator_set_secondary_activate_target(indicator_, show);
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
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
