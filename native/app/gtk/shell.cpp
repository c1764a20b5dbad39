// The GTK backend's application and window: the GtkApplication with its
// single-instance rule, the launches that reach it, the main window, signals
// and notifications.

#include "native/app/bench_probe.hpp"
#include "native/app/gtk/folder_chooser.hpp"
#include "native/app/gtk/shell_internal.hpp"

namespace velmar::app {

// Takes the icon folder from the executable's own place: /x/bin/app gives /x/share/icons. The
// folder counts only when it holds a "hicolor" directory; otherwise, or when the link cannot be
// read, there is nothing to add.
std::optional<std::string> build_tree_icons() {
  char* exe = g_file_read_link("/proc/self/exe", nullptr);
  if (exe == nullptr) return std::nullopt;
  const std::string icons = path::join(path::parent(path::parent(exe)), "share/icons");
  g_free(exe);
  if (g_file_test(path::join(icons, "hicolor").c_str(), G_FILE_TEST_IS_DIR) == FALSE) return std::nullopt;
  return icons;
}

namespace {

// Keeps the source installed after each run, so the same job answers the next signal too.
gboolean run_signal_job(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_CONTINUE;
}

// GLib calls this when the source is removed, which frees the job and whatever it captured.
void drop_signal_job(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

// Blocks in the main loop until the application ends, then takes things down in order. `listener`
// is kept as a plain pointer and is still called during the teardown, so it must outlive this
// call.
int GtkBackend::run(const ApplicationSpec& spec, BackendListener& listener) {
  listener_ = &listener;
  GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  // Without this flag a second process with the same application id passes its command line to the
  // first one and does not start its own window.
  if (!spec.single_instance) flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  app_ = gtk_application_new(spec.app_id.c_str(), flags);
  g_signal_connect(app_, "startup", G_CALLBACK(on_startup), nullptr);
  g_signal_connect(app_, "command-line", G_CALLBACK(on_command_line), this);
  const int code = g_application_run(G_APPLICATION(app_), argc_, argv_);
  // Removing the sources first means no signal job can run against a window or application that is
  // already gone.
  for (const guint source : signal_sources_) g_source_remove(source);
  signal_sources_.clear();
  // Still set when the loop ended with the window open, as after `quit`. Destroying it runs
  // `on_window_destroyed`, which clears the pointers and tells the listener.
  if (window_ != nullptr) gtk_widget_destroy(window_);
  if (indicator_ != nullptr) g_object_unref(indicator_);
  indicator_ = nullptr;
  g_object_unref(app_);
  // From here on `quit` and `notify` find no application and do nothing.
  app_ = nullptr;
  return code;
}

void GtkBackend::quit() {
  if (app_ != nullptr) g_application_quit(G_APPLICATION(app_));
}

// GLib runs the job from the main loop, not inside the signal handler, so it may allocate memory
// and use GTK. The source id is kept for `run` to remove at the end.
void GtkBackend::watch_signal(int signal, std::function<void()> job) {
  signal_sources_.push_back(g_unix_signal_add_full(G_PRIORITY_DEFAULT, signal, run_signal_job,
                                                   new std::function<void()>(std::move(job)), drop_signal_job));
}

// The chooser keeps a reference to `env` and a lambda holding this backend, so both must outlive
// it.
std::unique_ptr<platform::FolderChooser> GtkBackend::make_folder_chooser(const platform::Environment& env) {
  // Asked on the main thread when the dialog opens: the window of the moment.
  return std::make_unique<GtkFolderChooser>(env, [this] { return window_ != nullptr ? GTK_WINDOW(window_) : nullptr; });
}

std::unique_ptr<platform::SaveChooser> GtkBackend::make_save_chooser(const platform::Environment& env) {
  return std::make_unique<GtkSaveChooser>(env, [this] { return window_ != nullptr ? GTK_WINDOW(window_) : nullptr; });
}

void GtkBackend::on_startup(GApplication* /*app*/, gpointer /*data*/) {
  bench_step("startup");
  if (const auto icons = build_tree_icons()) {
    gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), icons->c_str());
  }
}

// Every launch: the first one in this process, and later ones that a second
// process hands over D-Bus.
int GtkBackend::on_command_line(GApplication* /*app*/, GApplicationCommandLine* line, gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(line, &argc);
  std::vector<std::string> args;
  // Starts at 1 to leave out the program name.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  g_strfreev(argv);
  // Only the first command line starts the host; each later one, from whichever process, is
  // reported as another launch.
  if (!self->started_) {
    self->started_ = true;
    self->listener_->launched(args);
  } else {
    self->listener_->launched_again(args);
  }
  return 0;
}

// Needs `app_`, so it belongs inside `run`. The window is built hidden, and as a window of the
// application it keeps the main loop alive until it is destroyed.
void GtkBackend::create_window(const WindowSpec& spec) {
  window_ = gtk_application_window_new(app_);
  gtk_widget_set_name(window_, spec.label.c_str());
  gtk_window_set_title(GTK_WINDOW(window_), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), spec.width, spec.height);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
  gtk_window_set_icon_name(GTK_WINDOW(window_), spec.icon_name.c_str());
  // The smallest inner size becomes the web view's size request.
  min_width_ = spec.min_width;
  min_height_ = spec.min_height;
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_window_destroyed), this);
}

void GtkBackend::show_window() {
  // Shows the children as well, which `present_window` does not do: it shows only the window
  // itself.
  if (window_ != nullptr) gtk_widget_show_all(window_);
}

void GtkBackend::present_window(bool unminimise) {
  if (window_ == nullptr) return;
  if (unminimise) gtk_window_deiconify(GTK_WINDOW(window_));
  gtk_widget_show(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

void GtkBackend::hide_window() {
  if (window_ != nullptr) gtk_widget_hide(window_);
}

void GtkBackend::set_window_title(const std::string& title) {
  if (window_ != nullptr) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
}

// FALSE lets GTK go on to destroy the window, which leads to `on_window_destroyed`. TRUE stops
// that, so the window is only hidden and `present_window` can bring it back.
gboolean GtkBackend::on_delete(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  if (self->listener_->close_requested() == CloseAction::close) return FALSE;
  self->hide_window();
  return TRUE;
}

void GtkBackend::on_window_destroyed(GtkWidget* /*widget*/, gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  // Cleared before the listener hears of it, so a call it makes back into the window methods finds
  // null and does nothing.
  self->window_ = nullptr;
  self->view_ = nullptr;
  self->listener_->window_closed();
}

void GtkBackend::notify(const Notification& notification) {
  if (app_ == nullptr) return;
  GNotification* note = g_notification_new(notification.title.c_str());
  g_notification_set_body(note, notification.body.c_str());
  if (!notification.action.empty()) {
    // The application's action the desktop runs when the notification is
    // clicked; made with the first notification that needs it.
    if (g_action_map_lookup_action(G_ACTION_MAP(app_), "notification") == nullptr) {
      // The string parameter carries which action was meant, so one registered action serves all
      // notifications.
      GSimpleAction* action = g_simple_action_new("notification", G_VARIANT_TYPE_STRING);
      g_signal_connect(action, "activate", G_CALLBACK(on_notification_action), this);
      g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(action));
      g_object_unref(action);
    }
    // Recorded before sending, so that a click finds it in `on_notification_action`.
    notification_actions_.insert(notification.action);
    // The "app." prefix addresses the application's action map, where the action is registered as
    // plain "notification"; "s" packs the action text as its string target.
    g_notification_set_default_action_and_target(note, "app.notification", "s", notification.action.c_str());
  }
  // A notification with the same id replaces the earlier one; with null, each stands on its own.
  g_application_send_notification(G_APPLICATION(app_), notification.id.empty() ? nullptr : notification.id.c_str(),
                                  note);
  g_object_unref(note);
}

// The action is on the session bus, where anyone may run it: only the
// actions of notifications this backend sent are reported.
void GtkBackend::on_notification_action(GSimpleAction* /*action*/, GVariant* parameter, gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  if (parameter == nullptr || g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING) == FALSE) return;
  const std::string action = g_variant_get_string(parameter, nullptr);
  if (self->notification_actions_.contains(action)) self->listener_->notification_chosen(action);
}

}  // namespace velmar::app
