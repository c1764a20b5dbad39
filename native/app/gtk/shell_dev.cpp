// The developer shell's part of the GTK backend (developer builds only): the
// WebDriver automation session drives the app's own web view.

#include "native/app/gtk/shell_internal.hpp"

#ifdef VELMAR_DEV_SHELL

namespace velmar::app {

void GtkBackend::on_automation_started(WebKitWebContext* /*context*/, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "velmar-toolbox");
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_automation_view), data);
}

WebKitWebView* GtkBackend::on_create_automation_view(WebKitAutomationSession* /*session*/, gpointer data) {
  return static_cast<GtkBackend*>(data)->view_;
}

}  // namespace velmar::app

#endif
