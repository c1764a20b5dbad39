// The developer shell's hooks (developer builds only): test events and the
// WebDriver automation session.

#include "native/app/gtk/shell_internal.hpp"

#ifdef VELMAR_DEV_SHELL

namespace velmar::app {

// Automation mode only: test events through the real event path. With
// "--test-event" one is sent at once (before the page has loaded); every
// SIGUSR1 sends the next. SIGUSR2 opens the folder chooser from a
// worker, as select_tool_directory does, and sends its answer.
void Shell::start_test_events(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--test-event") send_test_event();
  }
  g_unix_signal_add(SIGUSR1, on_test_signal, this);
  g_unix_signal_add(SIGUSR2, on_choose_signal, this);
}

gboolean Shell::on_choose_signal(gpointer data) {
  AppServices& services = static_cast<Shell*>(data)->services_;
  services.runtime.spawn_worker([&services] {
    // As a command's worker does: in the language the page chose.
    const i18n::LanguageScope scope(services.context->language->load());
    auto chosen = services.folder_chooser->choose();
    OrderedJson payload = OrderedJson::object();
    if (chosen) {
      payload["folder"] = *chosen ? OrderedJson(**chosen) : OrderedJson(nullptr);
    } else {
      payload["error"] = chosen.error();
    }
    services.events.emit("velmar-test://folder", payload);
  });
  return G_SOURCE_CONTINUE;
}

void Shell::send_test_event() {
  OrderedJson payload = OrderedJson::object();
  payload["n"] = test_events_++;
  services_.events.emit("velmar-test://ping", payload);
}

gboolean Shell::on_test_signal(gpointer data) {
  static_cast<Shell*>(data)->send_test_event();
  return G_SOURCE_CONTINUE;
}

void Shell::on_automation_started(WebKitWebContext* /*context*/, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "velmar-toolbox");
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_automation_view), data);
}

WebKitWebView* Shell::on_create_automation_view(WebKitAutomationSession* /*session*/, gpointer data) {
  return static_cast<Shell*>(data)->view_;
}

}  // namespace velmar::app

#endif
