#pragma once
// The developer shell's hooks (developer builds only: the backend's entry
// hands them to the host through HostVariant, so no other build links them).

#include <cstddef>
#include <string>
#include <vector>

#include "native/app/app_host.hpp"

namespace velmar::app {

// Automation mode: test events through the real event path. With
// "--test-event" among `args` one is sent at once (before the page has
// loaded); every SIGUSR1 sends the next ("velmar-test://ping", {"n": N}).
// SIGUSR2 opens the folder chooser from a worker, as select_tool_directory
// does, and sends its answer ("velmar-test://folder", {"folder": …} or
// {"error": …}).
void start_test_hooks(AppHost& host, const std::vector<std::string>& args);

// Says on standard error how many callback URLs a launch routes.
void report_routing(std::size_t count);

}  // namespace velmar::app
