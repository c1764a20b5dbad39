#pragma once
// The GTK shell's shared internals: its constants and the Shell class, whose
// members are defined in shell.cpp (window and lifecycle), shell_web_view.cpp
// (the web view and the app scheme), shell_bridge.cpp (WebKit's side of the
// bridge), shell_tray.cpp and, in developer builds, shell_dev.cpp. What the
// bridge does with a call or an event is the portable PageBridge's and
// PageEvents' (native/app/page_bridge.hpp).

#include <gdk/gdkwayland.h>
#include <glib-unix.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "native/app/bridge_script.hpp"
#include "native/app/gtk/main_thread.hpp"
#include "native/app/gtk/shell.hpp"
#include "native/app/gtk/tray_indicator.hpp"
#include "native/app/page_bridge.hpp"
#include "native/app/services.hpp"
#include "native/app/web_policy.hpp"
#include "native/commands/callback_routing.hpp"
#include "native/support/build_settings.hpp"
#include "native/support/i18n.hpp"
#include "native/support/path.hpp"

namespace velmar::app {

constexpr const char* kAppId = "com.corvane.deruzev";
// The window's and the tray icon's title, given through i18n::tr.
constexpr std::string_view kTitle = i18n::N_("VELMAR 工具箱");
constexpr const char* kWindowLabel = "main";
constexpr int kWidth = 1180;
constexpr int kHeight = 760;
constexpr int kMinWidth = 920;
constexpr int kMinHeight = 640;

// Run from the build tree (not installed), the icons are in share/icons next
// to bin/; installed, they are in the system's hicolor theme.
std::optional<std::string> build_tree_icons();

// The state of the running shell. One per process; reached from the GTK
// callbacks through their user data and from main_window() through the
// application's window list.
class Shell {
 public:
  Shell(AppServices& services, ShellOptions options)
      : services_(services),
        options_(std::move(options)),
        bridge_(*services.dispatcher, post_to_main),
        events_([this](const std::string& script) { run_script(script); }) {}

  int run(int argc, char** argv);

 private:
  static void on_startup(GApplication* /*app*/, gpointer /*data*/);

  static int on_command_line(GApplication* /*app*/, GApplicationCommandLine* line, gpointer data);

  void create_window();

  void create_web_view();

  void setup(const std::vector<std::string>& urls, const std::vector<std::string>& args);

#ifdef VELMAR_DEV_SHELL
  void start_test_events(const std::vector<std::string>& args);

  static gboolean on_choose_signal(gpointer data);

  void send_test_event();

  static gboolean on_test_signal(gpointer data);
#endif

  void second_launch(const std::vector<std::string>& urls);

  void route(const std::vector<std::string>& urls);

  void create_tray();

  // The language the page chose (set_language), or the desktop's until it
  // has chosen one.
  [[nodiscard]] i18n::Language language() const { return services_.context->language->load(); }

  // Gives the shell's own texts (the window's title, the tray's title and
  // menu) in the page's language, when they are not in it already. Run
  // after every answered call: set_language may have changed it.
  void follow_language();

  static void on_tray_item(GtkMenuItem* item, gpointer data);

  void request_exit() { g_application_quit(G_APPLICATION(app_)); }

  static void on_window_destroyed(GtkWidget* /*widget*/, gpointer data);

  static void on_app_request(WebKitURISchemeRequest* request, gpointer /*data*/);

  static gboolean on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer /*data*/);

  static GtkWidget* on_create(WebKitWebView* /*view*/, WebKitNavigationAction* /*action*/, gpointer /*data*/) {
    return nullptr;
  }

  static gboolean on_permission_request(WebKitWebView* /*view*/, WebKitPermissionRequest* request, gpointer /*data*/);

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);

  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason /*reason*/,
                                        gpointer /*data*/);

  void run_script(const std::string& script);

  static gboolean on_message(WebKitUserContentManager* /*manager*/, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data);

#ifdef VELMAR_BENCH_PROBE
  static void on_bench_mark(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* result, gpointer /*data*/);
#endif

#ifdef VELMAR_DEV_SHELL
  static void on_automation_started(WebKitWebContext* /*context*/, WebKitAutomationSession* session, gpointer data);

  static WebKitWebView* on_create_automation_view(WebKitAutomationSession* /*session*/, gpointer data);
#endif

  AppServices& services_;
  ShellOptions options_;
  PageBridge bridge_;
  PageEvents events_;
  GtkApplication* app_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* menu_ = nullptr;
  GtkWidget* tray_show_ = nullptr;
  GtkWidget* tray_quit_ = nullptr;
  // The language the shell's texts are in; nothing before they are shown.
  std::optional<i18n::Language> shown_language_;
  AppIndicator* indicator_ = nullptr;
  bool started_ = false;
  int test_events_ = 0;
};

}  // namespace velmar::app
