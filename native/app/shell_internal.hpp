#pragma once
// The desktop shell's shared internals: its constants and the Shell class,
// whose members are defined in shell.cpp (window and lifecycle),
// shell_web_view.cpp (the web view and the app scheme), shell_bridge.cpp
// (calls from the page and events to it), shell_tray.cpp and, in developer
// builds, shell_dev.cpp.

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
#include <string>
#include <utility>
#include <vector>

#include "native/app/assets.hpp"
#include "native/app/bridge_script.hpp"
#include "native/app/main_thread.hpp"
#include "native/app/shell.hpp"
#include "native/app/services.hpp"
#include "native/app/tray_indicator.hpp"
#include "native/app/web_policy.hpp"
#include "native/commands/callback_routing.hpp"
#include "native/commands/dispatcher.hpp"
#include "native/support/build_settings.hpp"
#include "native/support/path.hpp"

namespace velmar::app {

constexpr const char* kAppId = "com.corvane.deruzev";
constexpr const char* kTitle = "VELMAR 工具箱";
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
  Shell(AppServices& services, commands::Dispatcher& dispatcher, const ShellOptions& options)
      : services_(services), dispatcher_(dispatcher), options_(options) {}

  int run(int argc, char** argv);

 private:
  static void on_startup(GApplication*, gpointer);

  static int on_command_line(GApplication*, GApplicationCommandLine* line, gpointer data);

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

  static void on_tray_item(GtkMenuItem* item, gpointer data);

  void request_exit() { g_application_quit(G_APPLICATION(app_)); }

  static void on_window_destroyed(GtkWidget*, gpointer data);

  static void on_app_request(WebKitURISchemeRequest* request, gpointer);

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer);

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer);

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);

  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer);

  void deliver(const std::string& name, const OrderedJson& payload);

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data);

  static void answer(JSCContext* js, WebKitScriptMessageReply* reply, const commands::Answer& result);

#ifdef VELMAR_DEV_SHELL
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data);

  static WebKitWebView* on_create_automation_view(WebKitAutomationSession*, gpointer data);
#endif

  AppServices& services_;
  commands::Dispatcher& dispatcher_;
  ShellOptions options_;
  GtkApplication* app_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* menu_ = nullptr;
  AppIndicator* indicator_ = nullptr;
  bool started_ = false;
  bool page_ready_ = false;
  int test_events_ = 0;
  std::vector<std::pair<std::string, OrderedJson>> queued_events_;
};

}  // namespace velmar::app
