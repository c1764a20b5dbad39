#pragma once
// The portable host of the desktop app: everything of the window's life that
// is the app's own and not a toolkit's. It owns the bridge between the page
// and the commands and the page's event queue, decides what a launch does
// (the window, the callback URLs it brings, the tray), keeps the tray's menu
// and the window's title in the language the page chose, and answers the
// backend's questions (the app scheme, navigation, closing, the page's
// alerts and confirmations).
//
// It also runs the account at a glance (native/glance): it starts the watch,
// shows the account in the tray's menu, turns the alerts into desktop
// notifications that open the window at their page, and with the setting
// "keep in tray" hides the window on close, letting its web view go until
// the window is shown again. A window backend (window_backend.hpp) shows what
// the host asks for and reports what the user does.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/app/menu_model.hpp"
#include "native/app/page_bridge.hpp"
#include "native/app/services.hpp"
#include "native/app/shell_options.hpp"
#include "native/app/window_backend.hpp"
#include "native/glance/account_glance.hpp"
#include "native/glance/alerts.hpp"
#include "native/glance/settings.hpp"
#include "native/platform/environment.hpp"
#include "native/platform/platform_facts.hpp"
#include "native/support/i18n.hpp"

namespace velmar::app {

class AppHost;

// What one build of the app adds to the host. The backend's entry (compiled
// once per build) fills it in; a release build leaves it empty, and so links
// none of the code behind it.
struct HostVariant {
  // Developer builds: the developer shell's options.
  ShellOptions options;
  // Developer builds: run once the first launch has set everything up, with
  // its arguments (the test hooks).
  std::function<void(AppHost&, const std::vector<std::string>&)> developer_start;
  // Developer builds: told how many callback URLs a launch routes (never the
  // URLs: they carry the sign-in code).
  std::function<void(std::size_t)> routing;
  // Benchmark builds: each moment of the start, by name.
  std::function<void(const char*)> step;
  // Benchmark builds: whether the start leaves `part` out ("tray",
  // "single-instance").
  std::function<bool(std::string_view)> leaves_out;
  // Benchmark builds: a stand-in's answer to a message of the page that
  // calls a command left out; nothing for any other message.
  std::function<std::optional<std::string>(std::string_view)> stand_in;
};

// The arguments of a launch that are URLs of the sign-in's scheme
// ("zanthor:", in any case), in their order.
std::vector<std::string> callback_urls(const std::vector<std::string>& args);

// The web view's data folder: "webview" in the application data folder
// ("VELMAR Deruzev" in the platform's per-user data folder); nothing without
// a home folder.
std::optional<std::string> web_view_data_folder(const platform::Environment& env, const platform::PlatformFacts& facts);

class AppHost final : public BackendListener {
 public:
  AppHost(AppServices& services, WindowBackend& backend, HostVariant variant = {});
  // The account glance hears nothing more of this host.
  ~AppHost() override;
  AppHost(const AppHost&) = delete;
  AppHost& operator=(const AppHost&) = delete;
  AppHost(AppHost&&) = delete;
  AppHost& operator=(AppHost&&) = delete;

  // Runs the backend's main loop until the app ends; the exit code.
  int run();

  AppServices& services() { return services_; }
  WindowBackend& backend() { return backend_; }

  // BackendListener
  void launched(const std::vector<std::string>& args) override;
  void launched_again(const std::vector<std::string>& args) override;
  CloseAction close_requested() override;
  void window_closed() override;
  SchemeAnswer app_request(std::string_view url, std::string_view path) override;
  bool navigation_allowed(std::optional<std::string_view> url) override;
  void page_loading() override;
  void page_loaded(std::optional<std::string_view> url) override;
  void page_process_ended() override;
  void page_message(std::optional<std::string_view> page_url, std::optional<std::string_view> text,
                    Reply reply) override;
  bool script_dialog(ScriptDialog dialog) override;
  void tray_item_chosen(std::string_view id) override;
  void notification_chosen(std::string_view action) override;

 private:
  // The language the page chose (set_language), or the desktop's until it
  // has chosen one.
  [[nodiscard]] i18n::Language language() const { return services_.context->language->load(); }
  [[nodiscard]] bool leaves_out(std::string_view part) const {
    return variant_.leaves_out && variant_.leaves_out(part);
  }
  void step(const char* name) const {
    if (variant_.step) variant_.step(name);
  }
  void step_once(bool& done, const char* name) const;

  // The window, shown with its web view, or hidden without one.
  void open_window(bool shown);
  // A web view in the window, loading the app's page.
  void build_web_view();
  // Brings the window back (un-minimised first when `unminimise`), with a
  // web view built anew when it was let go.
  void show_main_window(bool unminimise);
  // Hides the window and lets its web view go; the tray and the watch go on.
  void hide_to_tray();
  // Asks the page (once it is there) to show `page`.
  void show_page(glance::Page page);
  void start_glance();
  void route(const std::vector<std::string>& args);
  // Gives the host's own texts (the window's title, the tray) in the page's
  // language when they are not in it already. Run after every answered
  // call: set_language may have changed it.
  void follow_language();
  // Shows the tray's model in the language of the calling thread, when it
  // differs from what the backend shows.
  void show_tray();
  // The tray in the language the host's texts are in, when it is shown.
  void update_tray();

  // What the account glance reports, on the main thread.
  class GlanceEars;
  void glance_changed(const glance::AccountGlance& glance);
  void alert(const glance::Alert& alert);
  void settings_changed(const glance::AppSettings& settings);

  AppServices& services_;
  WindowBackend& backend_;
  HostVariant variant_;
  PageBridge bridge_;
  PageEvents events_;
  // The window exists (shown or hidden), it is shown, it holds a web view.
  bool window_open_ = false;
  bool window_shown_ = false;
  bool has_view_ = false;
  // Closing the window hides it (the setting, as last saved).
  bool keep_in_tray_ = false;
  // The account as the watch last reported it; nothing before its first
  // report.
  std::optional<glance::AccountGlance> glance_;
  // The page of the last notification sent while the window was hidden:
  // "显示主窗口" opens the window there.
  std::optional<glance::Page> pending_page_;
  std::shared_ptr<GlanceEars> ears_;
  // The language the host's texts are in; nothing before they are shown.
  std::optional<i18n::Language> shown_language_;
  // What the tray shows; nothing before it is shown.
  std::optional<TrayModel> tray_;
  bool first_request_ = false;
  bool first_answer_ = false;
};

// The app's start and run on `backend`: the services (their failure ends the
// start with "failed to initialize VELMAR client: " and its text on standard
// error, code 1), then the host's run. Returns the exit code.
int run_host(WindowBackend& backend, platform::Environment env, HostVariant variant);

}  // namespace velmar::app
