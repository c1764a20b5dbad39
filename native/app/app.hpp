#pragma once
// The desktop app's entry: start-up, the run loop, the exit code.

namespace velmar::app {

// Runs the app with the process's arguments until it ends; returns the exit
// code. In builds with the developer shell, "--automation" starts the
// WebDriver automation mode, "--unique" keeps the single-instance rule in that
// mode, and "--gateway-origin URL" and "--ca-file PEM" replace the built-in
// gateway origin and add a trusted CA bundle.
int run_app(int argc, char** argv);

}  // namespace velmar::app
