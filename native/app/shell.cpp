#include "native/app/shell.hpp"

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
#include "native/app/services.hpp"
#include "native/app/tray_indicator.hpp"
#include "native/app/web_policy.hpp"
#include "native/commands/callback_routing.hpp"
#include "native/commands/dispatcher.hpp"
#include "native/support/build_settings.hpp"
#include "native/support/path.hpp"

namespace velmar::app {

namespace {

constexpr const char* kAppId = "com.corvane.deruzev";
constexpr const char* kTitle = "VELMAR 工具箱";
constexpr const char* kWindowLabel = "main";
constexpr int kWidth = 1180;
constexpr int kHeight = 760;
constexpr int kMinWidth = 920;
constexpr int kMinHeight = 640;

// The application data folder: $XDG_DATA_HOME/VELMAR Deruzev when
// XDG_DATA_HOME is absolute, else ~/.local/share/VELMAR Deruzev.
std::optional<std::string> data_folder(const platform::Environment& env) {
  if (env.xdg_data_home && !env.xdg_data_home->empty() && env.xdg_data_home->front() == '/') {
    return path::join(*env.xdg_data_home, "VELMAR Deruzev");
  }
  const auto home = platform::home_folder(env);
  if (!home) return std::nullopt;
  return path::join(path::join(*home, ".local/share"), "VELMAR Deruzev");
}

// Run from the build tree (not installed), the icons are in share/icons next
// to bin/; installed, they are in the system's hicolor theme.
std::optional<std::string> build_tree_icons() {
  char* exe = g_file_read_link("/proc/self/exe", nullptr);
  if (exe == nullptr) return std::nullopt;
  const std::string icons = path::join(path::parent(path::parent(exe)), "share/icons");
  g_free(exe);
  if (!g_file_test(path::join(icons, "hicolor").c_str(), G_FILE_TEST_IS_DIR)) return std::nullopt;
  return icons;
}

// Whether this user can reach a GPU render node (/dev/dri/renderD*), the
// device WebKit's accelerated compositing draws with.
bool gpu_render_node_available() {
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (dir == nullptr) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir)) {
    if (g_str_has_prefix(name, "renderD") && access(path::join("/dev/dri", name).c_str(), R_OK | W_OK) == 0) {
      found = true;
      break;
    }
  }
  g_dir_close(dir);
  return found;
}

std::vector<std::string> callback_urls(const std::vector<std::string>& args) {
  std::vector<std::string> urls;
  for (const std::string& arg : args) {
    if (g_ascii_strncasecmp(arg.c_str(), "zanthor:", 8) == 0) urls.push_back(arg);
  }
  return urls;
}

// The state of the running shell. One per process; reached from the GTK
// callbacks through their user data and from main_window() through the
// application's window list.
class Shell {
 public:
  Shell(AppServices& services, commands::Dispatcher& dispatcher, const ShellOptions& options)
      : services_(services), dispatcher_(dispatcher), options_(options) {}

  int run(int argc, char** argv) {
    GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
    if (options_.automation && !options_.unique) {
      flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
    }
    app_ = gtk_application_new(kAppId, flags);
    g_signal_connect(app_, "startup", G_CALLBACK(on_startup), nullptr);
    g_signal_connect(app_, "command-line", G_CALLBACK(on_command_line), this);
    services_.events.attach([this](const std::string& name, const OrderedJson& payload) { deliver(name, payload); });
    const int code = g_application_run(G_APPLICATION(app_), argc, argv);
    if (window_ != nullptr) gtk_widget_destroy(window_);
    if (indicator_ != nullptr) g_object_unref(indicator_);
    g_object_unref(app_);
    return code;
  }

 private:
  static void on_startup(GApplication*, gpointer) {
    if (const auto icons = build_tree_icons()) {
      gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), icons->c_str());
    }
  }

  // Every launch: the first one (in this process) builds the window and runs
  // the setup hook; later ones come from a second process over D-Bus.
  static int on_command_line(GApplication*, GApplicationCommandLine* line, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    int argc = 0;
    gchar** argv = g_application_command_line_get_arguments(line, &argc);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    g_strfreev(argv);
    if (!self->started_) {
      self->started_ = true;
      self->create_window();
      self->setup(callback_urls(args), args);
    } else {
      self->second_launch(callback_urls(args));
    }
    return 0;
  }

  void create_window() {
    window_ = gtk_application_window_new(app_);
    gtk_widget_set_name(window_, kWindowLabel);
    gtk_window_set_title(GTK_WINDOW(window_), kTitle);
    gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
    gtk_window_set_icon_name(GTK_WINDOW(window_), kAppId);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_window_destroyed), this);

    create_web_view();
    // The minimum inner size is the web view's size request.
    gtk_widget_set_size_request(GTK_WIDGET(view_), kMinWidth, kMinHeight);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    webkit_web_view_load_uri(view_, kStartUrl);
    gtk_widget_show_all(window_);
  }

  void create_web_view() {
    const auto folder = data_folder(services_.env);
    WebKitWebsiteDataManager* data = nullptr;
    if (folder) {
      const std::string base = path::join(*folder, "webview");
      data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                             path::join(base, "cache").c_str(), nullptr);
    } else {
      // Without a home folder nothing can persist; the page still works.
      data = webkit_website_data_manager_new_ephemeral();
    }
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    webkit_web_context_register_uri_scheme(context, kScheme, on_app_request, this, nullptr);
#ifdef VELMAR_DEV_SHELL
    if (options_.automation) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
    }
#endif

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script =
        webkit_user_script_new(bridge_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_signal_connect(content, "script-message-with-reply-received::velmar", G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "velmar", nullptr);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_html5_local_storage(settings, TRUE);
    // One local page with no video, canvas or 3D: painting it in software
    // looks the same and spares the web process the GL driver and its
    // buffers (more than a third of its memory). Under WebDriver the page
    // keeps the default: the driver's screenshot waits for a composited
    // frame, which software painting never delivers once the page is idle.
    // Except on Wayland without a GPU render node (virtual machines without
    // 3D, remote and headless sessions): there accelerated compositing
    // renders into buffers the window never shows, and the window would stay
    // blank.
    const bool blank_when_composited = GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default()) && !gpu_render_node_available();
    if (!options_.automation || blank_when_composited) {
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
#ifdef VELMAR_DEV_SHELL
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#else
    webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                         "settings", settings, "is-controlled-by-automation",
                                         options_.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    g_object_unref(context);

    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  }

  // The setup hook: the sign-in callback routing first (with the URLs that
  // started the application), then the tray.
  void setup(const std::vector<std::string>& urls, const std::vector<std::string>& args) {
    route(urls);
    create_tray();
#ifdef VELMAR_DEV_SHELL
    if (options_.automation) start_test_events(args);
#else
    (void)args;
#endif
  }

#ifdef VELMAR_DEV_SHELL
  // Automation mode only: test events through the real event path. With
  // "--test-event" one is sent at once (before the page has loaded); every
  // SIGUSR1 sends the next. SIGUSR2 opens the folder chooser from a blocking
  // worker, as select_tool_directory does, and sends its answer.
  void start_test_events(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
      if (arg == "--test-event") send_test_event();
    }
    g_unix_signal_add(SIGUSR1, on_test_signal, this);
    g_unix_signal_add(SIGUSR2, on_choose_signal, this);
  }

  static gboolean on_choose_signal(gpointer data) {
    AppServices& services = static_cast<Shell*>(data)->services_;
    services.runtime.spawn_blocking([&services] {
      auto chosen = services.folder_chooser.choose();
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

  void send_test_event() {
    OrderedJson payload = OrderedJson::object();
    payload["n"] = test_events_++;
    services_.events.emit("velmar-test://ping", payload);
  }

  static gboolean on_test_signal(gpointer data) {
    static_cast<Shell*>(data)->send_test_event();
    return G_SOURCE_CONTINUE;
  }
#endif

  void second_launch(const std::vector<std::string>& urls) {
    if (window_ != nullptr) {
      gtk_widget_show(window_);
      gtk_window_present(GTK_WINDOW(window_));
    }
    route(urls);
  }

  void route(const std::vector<std::string>& urls) {
    if (urls.empty()) return;
#ifdef VELMAR_DEV_SHELL
    // Test builds report how many callback URLs they routed (never the URLs:
    // they carry the sign-in code).
    std::cerr << "velmar-toolbox: routing " << urls.size() << " callback URL(s)\n";
#endif
    commands::route_callback_urls(*services_.context, urls);
  }

  void create_tray() {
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

  static void on_tray_item(GtkMenuItem* item, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    const char* id = gtk_widget_get_name(GTK_WIDGET(item));
    if (std::strcmp(id, "tray-show") == 0) {
      show_main_window();
    } else if (std::strcmp(id, "tray-quit") == 0) {
      self->request_exit();
    }
  }

  void request_exit() { g_application_quit(G_APPLICATION(app_)); }

  static void on_window_destroyed(GtkWidget*, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    self->window_ = nullptr;
    self->view_ = nullptr;
    self->request_exit();
  }

  // Serves the embedded files of the app's origin; anything else is 404.
  static void on_app_request(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const Asset* asset = is_app_origin(uri) ? find_asset(webkit_uri_scheme_request_get_path(request)) : nullptr;
    static const char kNotFound[] = "Not Found";
    const void* bytes = asset != nullptr ? static_cast<const void*>(asset->data) : kNotFound;
    const std::size_t size = asset != nullptr ? asset->size : sizeof kNotFound - 1;
    const std::string type = asset != nullptr ? asset->content_type : "text/plain; charset=utf-8";

    GInputStream* stream = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, asset != nullptr ? 200U : 404U, nullptr);
    webkit_uri_scheme_response_set_content_type(response, type.substr(0, type.find(';')).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  // Navigation stays on the app's own origin; new windows never open.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      const char* uri = webkit_uri_request_get_uri(request);
      if (uri == nullptr || !is_app_origin(uri)) {
        std::cerr << "velmar-toolbox: navigation away from the app refused\n";
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    if (event == WEBKIT_LOAD_STARTED) self->page_ready_ = false;
    if (event != WEBKIT_LOAD_FINISHED) return;
    const char* uri = webkit_web_view_get_uri(view);
    if (uri == nullptr || !is_app_origin(uri)) return;
    self->page_ready_ = true;
#ifdef VELMAR_BENCH_PROBE
    // Benchmark builds only: the moment the page is ready, for bench/.
    std::cerr << "velmar-bench: page ready" << std::endl;
#endif
    auto queued = std::move(self->queued_events_);
    self->queued_events_.clear();
    for (const auto& [name, payload] : queued) self->deliver(name, payload);
  }

  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
    std::cerr << "velmar-toolbox: the page's process ended; reloading\n";
    webkit_web_view_load_uri(view, kStartUrl);
  }

  // Events reach the page's listeners; until the page has loaded they wait.
  void deliver(const std::string& name, const OrderedJson& payload) {
    if (view_ == nullptr) return;
    if (!page_ready_) {
      queued_events_.emplace_back(name, payload);
      return;
    }
    const std::string script = event_script(name, payload);
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  // One call from the page. The reply is always given on the main thread.
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* self = static_cast<Shell*>(data);
    JSCContext* js = jsc_value_get_context(value);
    const char* uri = self->view_ != nullptr ? webkit_web_view_get_uri(self->view_) : nullptr;
    if (uri == nullptr || !is_app_origin(uri)) {
      answer(js, reply, fail("只接受应用自身页面的调用"));
      return TRUE;
    }
    if (!jsc_value_is_string(value)) {
      answer(js, reply, fail("桥接消息必须是 JSON 文本"));
      return TRUE;
    }
    char* text = jsc_value_to_string(value);
    auto call = parse_bridge_message(text != nullptr ? text : "");
    g_free(text);
    if (!call) {
      answer(js, reply, fail(call.error()));
      return TRUE;
    }
    webkit_script_message_reply_ref(reply);
    g_object_ref(js);
    self->dispatcher_.call(call->command, std::move(call->args), [js, reply](commands::Answer result) {
      auto shared = std::make_shared<commands::Answer>(std::move(result));
      post_to_main([js, reply, shared] {
        answer(js, reply, *shared);
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
      });
    });
    return TRUE;
  }

  static void answer(JSCContext* js, WebKitScriptMessageReply* reply, const commands::Answer& result) {
    const std::string text = reply_text(result);
    JSCValue* value = jsc_value_new_string(js, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }

#ifdef VELMAR_DEV_SHELL
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "velmar-toolbox");
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_automation_view), data);
  }

  static WebKitWebView* on_create_automation_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<Shell*>(data)->view_;
  }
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

}  // namespace

GtkWindow* main_window() {
  GApplication* app = g_application_get_default();
  if (app == nullptr || !GTK_IS_APPLICATION(app)) return nullptr;
  for (GList* item = gtk_application_get_windows(GTK_APPLICATION(app)); item != nullptr; item = item->next) {
    GtkWidget* window = GTK_WIDGET(item->data);
    if (std::strcmp(gtk_widget_get_name(window), kWindowLabel) == 0) return GTK_WINDOW(window);
  }
  return nullptr;
}

void show_main_window() {
  GtkWindow* window = main_window();
  if (window == nullptr) return;
  gtk_window_deiconify(window);
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_present(window);
}

int run_shell(int argc, char** argv, const ShellOptions& options) {
#ifdef VELMAR_DEV_SHELL
  // Under a WebDriver the app ends with the driver that started it.
  if (options.automation) prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
  // The gateway client (inside the services) comes first; without it the
  // app cannot start.
  Settings settings;
  if (options.gateway_origin) settings.gateway_origin = *options.gateway_origin;
  if (options.ca_file) settings.extra_ca_file = *options.ca_file;
  auto services = build_services(std::move(settings), platform::Environment::from_process());
  if (!services) {
    std::cerr << "failed to initialize VELMAR client: " << services.error() << '\n';
    return 1;
  }
  AppServices& s = **services;
  s.dispatcher.emplace(*s.context);
  commands::register_all_commands(*s.dispatcher);
  Shell shell(s, *s.dispatcher, options);
  const int code = shell.run(argc, argv);
  // Tasks still running are abandoned: their calls are never answered. The
  // services and the dispatcher stay alive for them until the process ends.
  (void)services->release();
  return code;
}

}  // namespace velmar::app
