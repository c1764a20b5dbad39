/*
 * Registers a GObject subclass of AppIndicator that overrides only the fallback method, deferring
 * to the library on X11 and giving no icon on other displays.
 */
#include "native/app/gtk/tray_indicator.hpp"

#include <gdk/gdkx.h>

namespace velmar::app {

namespace {

struct TrayIndicator {
  // The parent comes first and by value, because GObject casts one pointer between both types.
  AppIndicator parent;
};

struct TrayIndicatorClass {
  AppIndicatorClass parent_class;
};

// The library's own fallback, taken once when our class is initialised.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
GtkStatusIcon* (*library_fallback)(AppIndicator*) = nullptr;

GtkStatusIcon* fallback(AppIndicator* indicator) {
  GdkDisplay* display = gdk_display_get_default();
  if (library_fallback == nullptr || display == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return library_fallback(indicator);
}

void class_init(gpointer klass, gpointer /*data*/) {
  auto* indicator_class = static_cast<AppIndicatorClass*>(klass);
  // GObject has already copied the parent's class struct here, so the slot still holds the
  // library's function; saved after the overwrite, fallback would call itself without end.
  library_fallback = indicator_class->fallback;
  indicator_class->fallback = fallback;
}

GType tray_indicator_type() {
  static const GType type =
      g_type_register_static_simple(APP_INDICATOR_TYPE, "VelmarTrayIndicator", sizeof(TrayIndicatorClass), class_init,
                                    sizeof(TrayIndicator), nullptr, static_cast<GTypeFlags>(0));
  return type;
}

}  // namespace

AppIndicator* new_tray_indicator(const char* id, const char* icon_name) {
  return APP_INDICATOR(
      g_object_new(tray_indicator_type(), "id", id, "category", "ApplicationStatus", "icon-name", icon_name, nullptr));
}

}  // namespace velmar::app
