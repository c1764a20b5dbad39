// The GTK shell's window and lifecycle: the application, its single-instance
// rule, the main window and the launches that reach it.

#include "native/app/gtk/shell.hpp"

#include "native/app/bench_probe.hpp"
#include "native/app/gtk/folder_chooser.hpp"
#include "native/app/gtk/shell_internal.hpp"

namespace velmar::app {

// Run from the build tree (not installed), the icons are in share/icons next
// to bin/; installed, they are in the system's hicolor theme.
std::optional<std::string> build_tree_icons() {
  char* exe = g_file_read_link("/proc/self/exe", nullptr);
  if (exe == nullptr) return std::nullopt;
  const std::string icons = path::join(path::parent(path::parent(exe)), "share/icons");
  g_free(exe);
  if (g_file_test(path::join(icons, "hicolor").c_str(), G_FILE_TEST_IS_DIR) == FALSE) return std::nullopt;
  return icons;
}

namespace {

std::vector<std::string> callback_urls(const std::vector<std::string>& args) {
  std::vector<std::string> urls;
  for (const std::string& arg : args) {
    if (g_ascii_strncasecmp(arg.c_str(), "zanthor:", 8) == 0) urls.push_back(arg);
  }
  return urls;
}

}  // namespace

int Shell::run(int argc, char** argv) {
  GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  if ((options_.automation && !options_.unique) || bench_leaves_out("single-instance")) {
    flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  }
  app_ = gtk_application_new(kAppId, flags);
  g_signal_connect(app_, "startup", G_CALLBACK(on_startup), nullptr);
  g_signal_connect(app_, "command-line", G_CALLBACK(on_command_line), this);
  services_.events.attach(
      [this](const std::string& name, const OrderedJson& payload) { events_.deliver(name, payload); });
  const int code = g_application_run(G_APPLICATION(app_), argc, argv);
  if (window_ != nullptr) gtk_widget_destroy(window_);
  if (indicator_ != nullptr) g_object_unref(indicator_);
  g_object_unref(app_);
  return code;
}

void Shell::on_startup(GApplication* /*app*/, gpointer /*data*/) {
  bench_step("startup");
  if (const auto icons = build_tree_icons()) {
    gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), icons->c_str());
  }
}

// Every launch: the first one (in this process) builds the window and runs
// the setup hook; later ones come from a second process over D-Bus.
int Shell::on_command_line(GApplication* /*app*/, GApplicationCommandLine* line, gpointer data) {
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
    bench_step("tray");
  } else {
    self->second_launch(callback_urls(args));
  }
  return 0;
}

void Shell::create_window() {
  window_ = gtk_application_window_new(app_);
  gtk_widget_set_name(window_, kWindowLabel);
  follow_language();
  gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
  gtk_window_set_icon_name(GTK_WINDOW(window_), kAppId);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_window_destroyed), this);

  create_web_view();
  // The minimum inner size is the web view's size request.
  gtk_widget_set_size_request(GTK_WIDGET(view_), kMinWidth, kMinHeight);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  bench_step("web-view");
  webkit_web_view_load_uri(view_, kStartUrl);
  gtk_widget_show_all(window_);
  bench_step("window-shown");
}

// The setup hook: the sign-in callback routing first (with the URLs that
// started the application), then the tray.
void Shell::setup(const std::vector<std::string>& urls, const std::vector<std::string>& args) {
  route(urls);
  if (!bench_leaves_out("tray")) create_tray();
#ifdef VELMAR_DEV_SHELL
  if (options_.automation) start_test_events(args);
#else
  (void)args;
#endif
}

void Shell::second_launch(const std::vector<std::string>& urls) {
  if (window_ != nullptr) {
    gtk_widget_show(window_);
    gtk_window_present(GTK_WINDOW(window_));
  }
  route(urls);
}

void Shell::route(const std::vector<std::string>& urls) {
  if (urls.empty()) return;
#ifdef VELMAR_DEV_SHELL
  // Test builds report how many callback URLs they routed (never the URLs:
  // they carry the sign-in code).
  std::cerr << "velmar-toolbox: routing " << urls.size() << " callback URL(s)\n";
#endif
  commands::route_callback_urls(*services_.context, urls);
}

void Shell::on_window_destroyed(GtkWidget* /*widget*/, gpointer data) {
  auto* self = static_cast<Shell*>(data);
  self->window_ = nullptr;
  self->view_ = nullptr;
  self->events_.close();
  self->request_exit();
}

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
  const BackendParts parts{post_to_main,
                           [](const platform::Environment& env) { return std::make_unique<GtkFolderChooser>(env); }};
  auto services = build_services(app_settings(options), platform::Environment::from_process(), parts);
  bench_step("services");
  if (!services) {
    std::cerr << "failed to initialize VELMAR client: " << services.error() << '\n';
    return 1;
  }
  Shell shell(**services, options);
  const int code = shell.run(argc, argv);
  // Tasks still running are abandoned: their calls are never answered. The
  // services and the dispatcher stay alive for them until the process ends.
  (void)services->release();
  return code;
}

}  // namespace velmar::app
