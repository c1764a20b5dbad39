#pragma once
// Only the main thread touches GTK and WebKit. Everything else hands its work
// to the main loop with post_to_main.

#include <functional>

namespace velmar::app {

// Runs `job` on the main thread from the main loop, after the current
// callback returns (also when called on the main thread). Safe from any
// thread. A job still queued when the main loop ends is never run.
void post_to_main(std::function<void()> job);

}  // namespace velmar::app
