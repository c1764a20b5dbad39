#pragma once
// The GTK window backend (native/app/window_backend.hpp): the class whose
// members are defined in shell.cpp (the application, its main loop, the window
// and notifications), shell_web_view.cpp (the web view and the app scheme),
// shell_bridge.cpp (WebKit's side of the bridge), shell_dialog.cpp (the
// host's questions and the desktop's dark variant), shell_tray.cpp (the tray
// icon showing the host's menu model) and, in developer builds, shell_dev.cpp
// (the WebDriver automation session). What any of it means to the app is the
// portable host's (native/app/app_host.hpp).

#include <gdk/gdkwayland.h>
#include <glib-unix.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "native/app/gtk/main_thread.hpp"
#include "native/app/gtk/tray_indicator.hpp"
#include "native/app/window_backend.hpp"
#include "native/support/path.hpp"

namespace velmar::app {

// Run from the build tree (not installed), the icons are in share/icons next
// to bin/; installed, they are in the system's hicolor theme.
std::optional<std::string> build_tree_icons();

// Gives GTK's own widgets (the questions, the folder and save choosers) the
// dark variant of their theme while the desktop prefers dark, and follows
// its changes. Called on the main thread before each such widget opens; the
// first call sets it up (the desktop's settings are not read at start, which
// needs none of them), later calls do nothing.
void follow_desktop_color_scheme();

class GtkBackend final : public WindowBackend {
 public:
  // The process's arguments, for GApplication (which hands them on as the
  // launches' arguments).
  GtkBackend(int argc, char** argv) : argc_(argc), argv_(argv) {}

  int run(const ApplicationSpec& spec, BackendListener& listener) override;
  void quit() override;
  MainThreadPoster poster() override { return post_to_main; }
  void watch_signal(int signal, std::function<void()> job) override;
  std::unique_ptr<platform::FolderChooser> make_folder_chooser(const platform::Environment& env) override;
  std::unique_ptr<platform::SaveChooser> make_save_chooser(const platform::Environment& env) override;

  void create_window(const WindowSpec& spec) override;
  void show_window() override;
  void present_window(bool unminimise) override;
  void hide_window() override;
  void set_window_title(const std::string& title) override;

  void create_web_view(const WebViewSpec& spec) override;
  void load(const std::string& url) override;
  void run_script(const std::string& script) override;
  void release_web_view() override;

  void show_tray(const TrayModel& model) override;
  void notify(const Notification& notification) override;

  void ask(const QuestionDialog& question, std::function<void(bool)> answer) override;

 private:
  static void on_startup(GApplication* /*app*/, gpointer /*data*/);
  static int on_command_line(GApplication* /*app*/, GApplicationCommandLine* line, gpointer data);
  static gboolean on_delete(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer data);
  static void on_window_destroyed(GtkWidget* /*widget*/, gpointer data);
  static void on_notification_action(GSimpleAction* /*action*/, GVariant* parameter, gpointer data);

  static void on_app_request(WebKitURISchemeRequest* request, gpointer data);
  static gboolean on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data);
  static GtkWidget* on_create(WebKitWebView* /*view*/, WebKitNavigationAction* /*action*/, gpointer /*data*/) {
    return nullptr;
  }
  static gboolean on_permission_request(WebKitWebView* /*view*/, WebKitPermissionRequest* request, gpointer /*data*/);
  static gboolean on_script_dialog(WebKitWebView* /*view*/, WebKitScriptDialog* dialog, gpointer data);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
  static void on_web_process_terminated(WebKitWebView* /*view*/, WebKitWebProcessTerminationReason /*reason*/,
                                        gpointer data);
  static gboolean on_message(WebKitUserContentManager* /*manager*/, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data);
#ifdef VELMAR_BENCH_PROBE
  static void on_bench_mark(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* result, gpointer /*data*/);
#endif
#ifdef VELMAR_DEV_SHELL
  static void on_automation_started(WebKitWebContext* /*context*/, WebKitAutomationSession* session, gpointer data);
  static WebKitWebView* on_create_automation_view(WebKitAutomationSession* /*session*/, gpointer data);
#endif

  void fill_menu(const TrayModel& model);
  static void on_tray_item(GtkMenuItem* item, gpointer data);

  int argc_;
  char** argv_;
  BackendListener* listener_ = nullptr;
  GtkApplication* app_ = nullptr;
  bool started_ = false;
  std::vector<guint> signal_sources_;
  // The window, and its web view (either may be gone).
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  int min_width_ = 0;
  int min_height_ = 0;
  // The tray: the indicator, its menu and the menu's items in the model's
  // order, with the kind and id each was made for.
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::vector<GtkWidget*> menu_items_;
  std::vector<std::pair<MenuItem::Kind, std::string>> menu_shape_;
  // The actions of the notifications sent: only those are reported back.
  std::set<std::string> notification_actions_;
};

}  // namespace velmar::app
