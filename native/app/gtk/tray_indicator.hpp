#pragma once
// The tray icon's StatusNotifierItem (libayatana-appindicator).

#include <libayatana-appindicator/app-indicator.h>

namespace velmar::app {

// A new application-status indicator with the given id and icon name. Main
// thread only; the caller owns the reference.
//
// Without a StatusNotifierItem host on the bus the library falls back to an
// old-style tray icon (GtkStatusIcon). That icon only exists on X11, where it
// embeds into an XEmbed tray; on Wayland it has no widget at all and every
// icon update fails a toolkit assertion ("gtk_widget_get_scale_factor:
// assertion 'GTK_IS_WIDGET (widget)' failed"). So off X11 the indicator makes
// no fallback icon: it stays on the bus and appears when a host does.
AppIndicator* new_tray_indicator(const char* id, const char* icon_name);

}  // namespace velmar::app
