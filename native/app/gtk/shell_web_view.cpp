// The GTK backend's web view: its context, settings and policies, the app
// scheme (answered by the host) and the page's load events.

#include "native/app/bench_probe.hpp"
#include "native/app/gtk/asset_response.hpp"
#include "native/app/gtk/shell_internal.hpp"

#ifdef VELMAR_BENCH_PROBE
#include "native/app/web_policy.hpp"
#endif

namespace velmar::app {

namespace {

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

void GtkBackend::create_web_view(const WebViewSpec& spec) {
  if (window_ == nullptr) return;
  WebKitWebsiteDataManager* data = nullptr;
  if (spec.data_folder) {
    const std::string& base = *spec.data_folder;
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
  webkit_security_manager_register_uri_scheme_as_secure(security, spec.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, spec.scheme.c_str());
  webkit_web_context_register_uri_scheme(context, spec.scheme.c_str(), on_app_request, this, nullptr);
#ifdef VELMAR_DEV_SHELL
  if (spec.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }
#endif

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(spec.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  const std::string received = "script-message-with-reply-received::" + spec.bridge_handler;
  g_signal_connect(content, received.c_str(), G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, spec.bridge_handler.c_str(), nullptr);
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
  if (!spec.automation || blank_when_composited) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
#ifdef VELMAR_DEV_SHELL
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#else
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                       "settings", settings, "is-controlled-by-automation",
                                       spec.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);

  gtk_widget_set_size_request(GTK_WIDGET(view_), min_width_, min_height_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
}

void GtkBackend::load(const std::string& url) {
  if (view_ != nullptr) webkit_web_view_load_uri(view_, url.c_str());
}

void GtkBackend::release_web_view() {
  if (view_ == nullptr) return;
  WebKitWebView* view = view_;
  view_ = nullptr;
  gtk_widget_destroy(GTK_WIDGET(view));
}

void GtkBackend::on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  respond(request,
          self->listener_->app_request(webkit_uri_scheme_request_get_uri(request), path != nullptr ? path : ""));
}

// Navigation goes where the host allows; new windows never open.
gboolean GtkBackend::on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (!self->listener_->navigation_allowed(uri != nullptr ? std::optional<std::string_view>(uri) : std::nullopt)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

gboolean GtkBackend::on_permission_request(WebKitWebView* /*view*/, WebKitPermissionRequest* request,
                                           gpointer /*data*/) {
  webkit_permission_request_deny(request);
  return TRUE;
}

void GtkBackend::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  if (event == WEBKIT_LOAD_STARTED) self->listener_->page_loading();
  if (event != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(view);
#ifdef VELMAR_BENCH_PROBE
  // Benchmark builds only: the moment the app's page is ready, for bench/.
  if (uri != nullptr && is_app_origin(uri)) std::cerr << "velmar-bench: page ready" << std::endl;
#endif
  self->listener_->page_loaded(uri != nullptr ? std::optional<std::string_view>(uri) : std::nullopt);
}

// The host answers the page's dialogs, or leaves them to the web view's own.
gboolean GtkBackend::on_script_dialog(WebKitWebView* /*view*/, WebKitScriptDialog* dialog, gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  // The dialog is held until the host answers it (or lets it go).
  struct Held {
    WebKitScriptDialog* dialog;
    bool taken = false;
    bool answered = false;
    explicit Held(WebKitScriptDialog* d) : dialog(webkit_script_dialog_ref(d)) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Held(Held&&) = delete;
    Held& operator=(Held&&) = delete;
    ~Held() {
      // A dialog the host took and dropped unanswered is dismissed.
      if (taken && !answered) webkit_script_dialog_close(dialog);
      webkit_script_dialog_unref(dialog);
    }
  };
  auto held = std::make_shared<Held>(dialog);
  ScriptDialog asked;
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      asked.kind = ScriptDialog::Kind::alert;
      break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      asked.kind = ScriptDialog::Kind::confirm;
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      asked.kind = ScriptDialog::Kind::prompt;
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      asked.kind = ScriptDialog::Kind::before_unload;
      break;
  }
  const char* message = webkit_script_dialog_get_message(dialog);
  asked.message = message != nullptr ? message : "";
  asked.answer = [held, type](bool confirmed) {
    if (held->answered) return;
    held->answered = true;
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM || type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
      webkit_script_dialog_confirm_set_confirmed(held->dialog, confirmed ? TRUE : FALSE);
    }
    webkit_script_dialog_close(held->dialog);
  };
  held->taken = self->listener_->script_dialog(std::move(asked));
  return held->taken ? TRUE : FALSE;
}

#ifdef VELMAR_BENCH_PROBE
void GtkBackend::on_bench_mark(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* result,
                               gpointer /*data*/) {
  char* mark = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::cerr << "velmar-bench: " << (mark != nullptr ? mark : "") << std::endl;
  g_free(mark);
}
#endif

void GtkBackend::on_web_process_terminated(WebKitWebView* /*view*/, WebKitWebProcessTerminationReason /*reason*/,
                                           gpointer data) {
  static_cast<GtkBackend*>(data)->listener_->page_process_ended();
}

}  // namespace velmar::app
