// The GTK backend's tray: an indicator (StatusNotifierItem) whose menu shows
// the host's menu model; a chosen item is reported by its id.

#include "native/app/gtk/shell_internal.hpp"

namespace velmar::app {

namespace {

std::vector<std::pair<MenuItem::Kind, std::string>> shape_of(const TrayModel& model) {
  std::vector<std::pair<MenuItem::Kind, std::string>> shape;
  shape.reserve(model.items.size());
  for (const MenuItem& item : model.items) shape.emplace_back(item.kind, item.id);
  return shape;
}

// A text item is shown as an item that cannot be chosen.
bool sensitive(const MenuItem& item) { return item.kind == MenuItem::Kind::action && item.enabled; }

}  // namespace

void GtkBackend::show_tray(const TrayModel& model) {
  const bool made = indicator_ == nullptr;
  if (made) {
    menu_ = gtk_menu_new();
    indicator_ = new_tray_indicator(model.id.c_str(), model.icon_name.c_str());
    if (const auto icons = build_tree_icons()) app_indicator_set_icon_theme_path(indicator_, icons->c_str());
  }
  // The title and the items before the menu goes on the bus: the first
  // layout a desktop reads is already the model's.
  app_indicator_set_title(indicator_, model.title.c_str());
  // The label's guide is the label itself: the space the panel keeps for it.
  app_indicator_set_label(indicator_, model.label.c_str(), model.label.c_str());
  fill_menu(model);
  GtkWidget* secondary = nullptr;
  for (std::size_t i = 0; i < model.items.size(); ++i) {
    if (!model.secondary_item.empty() && model.items[i].id == model.secondary_item) secondary = menu_items_[i];
  }
  if (made) app_indicator_set_menu(indicator_, GTK_MENU(menu_));
  // Desktops open the menu on a click; the secondary (middle) click chooses
  // the model's item for it.
  app_indicator_set_secondary_activate_target(indicator_, secondary);
  if (made) app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
}

// Items of the same kinds and ids keep their widgets (and their ids on the
// bus): only their labels and states change, which the menu's exporter
// passes on to the desktop. A menu of another shape is made anew.
void GtkBackend::fill_menu(const TrayModel& model) {
  auto shape = shape_of(model);
  if (shape != menu_shape_) {
    for (GtkWidget* item : menu_items_) gtk_widget_destroy(item);
    menu_items_.clear();
    for (const MenuItem& item : model.items) {
      GtkWidget* widget =
          item.kind == MenuItem::Kind::separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label("");
      if (!item.id.empty()) gtk_widget_set_name(widget, item.id.c_str());
      if (item.kind == MenuItem::Kind::action) g_signal_connect(widget, "activate", G_CALLBACK(on_tray_item), this);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
      menu_items_.push_back(widget);
    }
    menu_shape_ = std::move(shape);
  }
  for (std::size_t i = 0; i < model.items.size(); ++i) {
    const MenuItem& item = model.items[i];
    if (item.kind == MenuItem::Kind::separator) continue;
    gtk_menu_item_set_label(GTK_MENU_ITEM(menu_items_[i]), item.label.c_str());
    gtk_widget_set_sensitive(menu_items_[i], sensitive(item) ? TRUE : FALSE);
  }
  gtk_widget_show_all(menu_);
}

void GtkBackend::on_tray_item(GtkMenuItem* item, gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  self->listener_->tray_item_chosen(gtk_widget_get_name(GTK_WIDGET(item)));
}

}  // namespace velmar::app
