#pragma once
// The GTK desktop shell: the GtkApplication with its single-instance rule,
// the main window with the web view serving the embedded interface, the
// bridge between the page and the command surface, and the tray icon.

#include <gtk/gtk.h>

#include "native/app/shell_options.hpp"

namespace velmar::app {

// Starts the application and runs it until the window is closed or the tray's
// quit item is chosen. Returns the exit code.
int run_shell(int argc, char** argv, const ShellOptions& options);

// The window labelled "main", or nothing. Main thread only.
GtkWindow* main_window();

// Un-minimises, shows and focuses the main window, in that order; nothing
// when there is no main window. Main thread only.
void show_main_window();

}  // namespace velmar::app
