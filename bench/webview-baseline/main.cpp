// webview-baseline: the smallest WebKitGTK window that serves one page from a
// custom scheme, the yardstick for the app's start-up time and memory in
// bench/shell-startup.py. Prints "velmar-bench: page ready" when the page has
// loaded, like the app's benchmark build.
//
// Built a second time as webview-interface (VELMAR_BENCH_INTERFACE): the same
// bare window serving the app's embedded interface with the app's bridge
// script, every call answered by a stand-in instead of the app's commands. It
// separates the page's own cost from the shell's.
//
// Options, for trying the web context's settings on either page:
//   --sandbox                    the web process sandbox on, as in the app
//   --software-paint             no hardware acceleration (no GL), as in the app
//   --cache-model=NAME           document-viewer, document-browser or web-browser
//   --memory-limit=MIB           WebKit's memory pressure settings for the web
//                                process: this limit, checked every second
//
// and for pricing what the app does at start that this window does not, each
// added on its own (bench/shell-startup.py --costs):
//   --load=LIB[,LIB...]          loads these shared libraries (and what they
//                                need) before GTK starts, bound at once as the
//                                app's hardened build binds them
//   --tls-init                   with --load naming libcurl: sets up the TLS
//                                library as the gateway client does (libcurl's
//                                global set-up and one handle)
//   --threads=N                  starts N idle threads, as thread pools that
//                                wait for work

#include <dlfcn.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The moments of the start, printed as the app's benchmark build prints
// them, so that the benchmark can set the two side by side step by step.
#include "native/app/bench_probe.hpp"
#ifdef VELMAR_BENCH_INTERFACE
#include "native/app/assets.hpp"
#include "native/app/bridge_script.hpp"
#include "native/app/gtk/asset_response.hpp"
#endif

namespace {

#ifdef VELMAR_BENCH_INTERFACE
// The answers of a first start: no session; none of the eight tools found.
const char kToolStatuses[] =
    R"({"ok":[)"
    R"({"id":"codex","name":"Codex 命令行","installed":false,"version":null,"executablePath":null,"supportsInstall":true,"supportsConfig":true},)"
    R"({"id":"claude","name":"Claude Code","installed":false,"version":null,"executablePath":null,"supportsInstall":true,"supportsConfig":true},)"
    R"({"id":"grok","name":"Grok Build","installed":false,"version":null,"executablePath":null,"supportsInstall":true,"supportsConfig":true},)"
    R"({"id":"opencode","name":"OpenCode","installed":false,"version":null,"executablePath":null,"supportsInstall":true,"supportsConfig":true},)"
    R"({"id":"pi","name":"Pi","installed":false,"version":null,"executablePath":null,"supportsInstall":true,"supportsConfig":true},)"
    R"({"id":"openclaw","name":"OpenClaw","installed":false,"version":null,"executablePath":null,"supportsInstall":true,"supportsConfig":false},)"
    R"({"id":"chatgpt-desktop","name":"ChatGPT 桌面版","installed":false,"version":null,"executablePath":null,"supportsInstall":false,"supportsConfig":false},)"
    R"({"id":"claude-desktop","name":"Claude 桌面版","installed":false,"version":null,"executablePath":null,"supportsInstall":false,"supportsConfig":false})"
    R"(]})";

const char* stand_in_answer(std::string_view message) {
  if (message.find("\"restore_session\"") != std::string_view::npos) return R"({"ok":null})";
  if (message.find("\"get_tool_statuses\"") != std::string_view::npos) return kToolStatuses;
  return R"({"error":"stand-in bridge"})";
}

gboolean on_message(WebKitUserContentManager* /*manager*/, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer /*data*/) {
  char* text = jsc_value_to_string(value);
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), stand_in_answer(text != nullptr ? text : ""));
  g_free(text);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

void serve(WebKitURISchemeRequest* request, gpointer /*data*/) {
  static bool first_request = false;
  velmar::app::bench_step_once(first_request, "first-request");
  velmar::app::respond(
      request, velmar::app::answer_with_asset(velmar::app::find_asset(webkit_uri_scheme_request_get_path(request))));
}
#else
const char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>baseline</title></head>"
    "<body><p>baseline</p></body></html>";

void serve(WebKitURISchemeRequest* request, gpointer /*data*/) {
  static bool first_request = false;
  velmar::app::bench_step_once(first_request, "first-request");
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}
#endif

void loaded(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer /*data*/) {
  if (event == WEBKIT_LOAD_FINISHED) std::cerr << "velmar-bench: page ready" << std::endl;
}

// Loads each library of a comma-separated list; false (with the loader's
// text) when one cannot be loaded.
bool load_libraries(std::string_view list) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string name(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (name.empty()) continue;
    if (dlopen(name.c_str(), RTLD_NOW | RTLD_GLOBAL) == nullptr) {
      // Only this thread runs yet.
      std::cerr << "webview-baseline: " << dlerror() << '\n';  // NOLINT(concurrency-mt-unsafe)
      return false;
    }
  }
  return true;
}

// libcurl's global set-up (which sets up its TLS library) and one easy
// handle, as the gateway client's start makes them; through the loaded
// library, so that this window links no TLS library of its own.
bool init_tls() {
  using GlobalInit = int (*)(long);
  using EasyInit = void* (*)();
  // The symbols are these functions.
  auto* global_init =
      reinterpret_cast<GlobalInit>(dlsym(RTLD_DEFAULT, "curl_global_init"));            // NOLINT(*-reinterpret-cast)
  auto* easy_init = reinterpret_cast<EasyInit>(dlsym(RTLD_DEFAULT, "curl_easy_init"));  // NOLINT(*-reinterpret-cast)
  if (global_init == nullptr || easy_init == nullptr) {
    std::cerr << "webview-baseline: --tls-init needs --load with libcurl\n";
    return false;
  }
  constexpr long kGlobalDefault = 3;  // CURL_GLOBAL_SSL | CURL_GLOBAL_WIN32
  return global_init(kGlobalDefault) == 0 && easy_init() != nullptr;
}

// Threads that wait for work that never comes, for the whole run.
void start_idle_threads(long count) {
  static std::mutex mutex;
  static std::condition_variable never;
  for (long i = 0; i < count; ++i) {
    std::thread([] {
      std::unique_lock lock(mutex);
      never.wait(lock, [] { return false; });
    }).detach();
  }
}

}  // namespace

int main(int argc, char** argv) {
  velmar::app::bench_step("main");
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--load=") && !load_libraries(arg.substr(std::strlen("--load=")))) return 2;
  }
  gtk_init(&argc, &argv);
  velmar::app::bench_step("startup");
  bool sandbox = false;
  bool software_paint = false;
  const char* cache_model = nullptr;
  long memory_limit = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--sandbox") {
      sandbox = true;
    } else if (arg == "--software-paint") {
      software_paint = true;
    } else if (arg.starts_with("--cache-model=")) {
      cache_model = argv[i] + std::strlen("--cache-model=");
    } else if (arg.starts_with("--memory-limit=")) {
      memory_limit = std::strtol(argv[i] + std::strlen("--memory-limit="), nullptr, 10);
    } else if (arg.starts_with("--load=")) {
      // Loaded above, before GTK.
    } else if (arg == "--tls-init") {
      if (!init_tls()) return 2;
    } else if (arg.starts_with("--threads=")) {
      start_idle_threads(std::strtol(argv[i] + std::strlen("--threads="), nullptr, 10));
    } else {
      std::cerr << "webview-baseline: unknown option " << arg << '\n';
      return 2;
    }
  }
  WebKitWebContext* context = webkit_web_context_get_default();
  if (memory_limit > 0) {
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, static_cast<guint>(memory_limit));
    webkit_memory_pressure_settings_set_poll_interval(pressure, 1.0);
    context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
  }
  if (sandbox) webkit_web_context_set_sandbox_enabled(context, TRUE);
  if (cache_model != nullptr) {
    const std::string_view model = cache_model;
    webkit_web_context_set_cache_model(context, model == "document-viewer"    ? WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER
                                                : model == "document-browser" ? WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER
                                                                              : WEBKIT_CACHE_MODEL_WEB_BROWSER);
  }
  webkit_web_context_register_uri_scheme(context, "app", serve, nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 760);
#ifdef VELMAR_BENCH_INTERFACE
  // As in the app: a secure scheme whose module scripts may load, and the
  // bridge script with its one message handler.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(velmar::app::bridge_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-with-reply-received::velmar", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "velmar", nullptr);
#else
  WebKitUserContentManager* content = webkit_user_content_manager_new();
#endif
  WebKitSettings* settings = webkit_settings_new();
  if (software_paint) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_signal_connect(view, "load-changed", G_CALLBACK(loaded), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  velmar::app::bench_step("web-view");
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://app/index.html");
  gtk_widget_show_all(window);
  velmar::app::bench_step("window-shown");
  gtk_main();
  return 0;
}
