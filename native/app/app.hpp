#pragma once
// The desktop app's entry: start-up, the run loop, the exit code.

namespace velmar::app {

// Runs the app with the process's arguments until it ends; returns the exit
// code. In builds with the developer shell, "--automation" starts the
// WebDriver automation mode.
int run_app(int argc, char** argv);

}  // namespace velmar::app
