#pragma once
// The desktop shell: the GtkApplication with its single-instance rule, the
// main window with the web view serving the embedded interface, the bridge
// between the page and the command surface, and the tray icon.

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace velmar::app {

struct ShellOptions {
  // The WebDriver automation mode (automation builds only): the web context
  // allows automation, the automation session gets our view, and the
  // application runs without the single-instance rule.
  bool automation = false;
  // Keeps the single-instance rule in automation mode, so that a later
  // launch (a deep link) reaches this instance (automation builds only).
  bool unique = false;
  // The gateway origin and an extra trusted CA bundle in place of the built-in
  // settings (automation builds only; for end-to-end runs against a local
  // gateway).
  std::optional<std::string> gateway_origin;
  std::optional<std::string> ca_file;
};

// Starts the application and runs it until the window is closed or the tray's
// quit item is chosen. Returns the exit code.
int run_shell(int argc, char** argv, const ShellOptions& options);

// The window labelled "main", or nothing. Main thread only.
GtkWindow* main_window();

// Un-minimises, shows and focuses the main window, in that order; nothing
// when there is no main window. Main thread only.
void show_main_window();

}  // namespace velmar::app
