// The desktop shell's web view: its context, settings and policies, and the
// app scheme that serves the embedded interface.

#include "native/app/bench_probe.hpp"
#include "native/app/gtk/asset_response.hpp"
#include "native/app/gtk/shell_internal.hpp"
#include "native/app/scheme_answer.hpp"

namespace velmar::app {

namespace {

// The application data folder: "VELMAR Deruzev" in the platform's per-user
// data folder ($XDG_DATA_HOME when it is absolute, else ~/.local/share).
std::optional<std::string> data_folder(const platform::Environment& env, const platform::PlatformFacts& facts) {
  const auto folder = platform::user_data_folder(facts, platform::home_folder(env), env.xdg_data_home);
  if (!folder) return std::nullopt;
  return path::join(*folder, platform::kAppDataFolderName);
}

// Whether this user can reach a GPU render node (/dev/dri/renderD*), the
// device WebKit's accelerated compositing draws with.
bool gpu_render_node_available() {
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (dir == nullptr) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir)) {
    if (g_str_has_prefix(name, "renderD") != FALSE && access(path::join("/dev/dri", name).c_str(), R_OK | W_OK) == 0) {
      found = true;
      break;
    }
  }
  g_dir_close(dir);
  return found;
}

}  // namespace

void Shell::create_web_view() {
  const auto folder = data_folder(services_.env, services_.platform_services.facts);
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
  WebKitUserScript* script = webkit_user_script_new(bridge_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-with-reply-received::velmar", G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "velmar", nullptr);
#ifdef VELMAR_BENCH_PROBE
  // Benchmark builds only: the page reports its paints of the tool list
  // (and refreshes once when VELMAR_BENCH_REFRESH is set), for bench/.
  const std::string bench_script =
      std::string(
          "window.velmarBench = {mark: (m) => window.webkit.messageHandlers.velmarBench.postMessage(String(m)), "
          "refreshOnce: ") +
      (g_getenv("VELMAR_BENCH_REFRESH") != nullptr ? "true" : "false") + "};";
  WebKitUserScript* bench = webkit_user_script_new(bench_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bench);
  webkit_user_script_unref(bench);
  g_signal_connect(content, "script-message-received::velmarBench", G_CALLBACK(on_bench_mark), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "velmarBench");
#endif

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

// Serves the embedded files of the app's origin; anything else is 404.
void Shell::on_app_request(WebKitURISchemeRequest* request, gpointer /*data*/) {
  static bool first_request = false;
  bench_step_once(first_request, "first-request");
  respond(request,
          answer_app_request(webkit_uri_scheme_request_get_uri(request), webkit_uri_scheme_request_get_path(request)));
}

// Navigation stays on the app's own origin; new windows never open.
gboolean Shell::on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer /*data*/) {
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

gboolean Shell::on_permission_request(WebKitWebView* /*view*/, WebKitPermissionRequest* request, gpointer /*data*/) {
  webkit_permission_request_deny(request);
  return TRUE;
}

void Shell::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<Shell*>(data);
  if (event == WEBKIT_LOAD_STARTED) self->events_.page_loading();
  if (event != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (uri == nullptr || !is_app_origin(uri)) return;
#ifdef VELMAR_BENCH_PROBE
  // Benchmark builds only: the moment the page is ready, for bench/.
  std::cerr << "velmar-bench: page ready" << std::endl;
#endif
  self->events_.page_ready();
}

#ifdef VELMAR_BENCH_PROBE
void Shell::on_bench_mark(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* result, gpointer /*data*/) {
  char* mark = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::cerr << "velmar-bench: " << (mark != nullptr ? mark : "") << std::endl;
  g_free(mark);
}
#endif

void Shell::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason /*reason*/,
                                      gpointer /*data*/) {
  std::cerr << "velmar-toolbox: the page's process ended; reloading\n";
  webkit_web_view_load_uri(view, kStartUrl);
}

}  // namespace velmar::app
