#pragma once
// Benchmark builds only (the backend's entry hands it to the host through
// HostVariant, so no other build links it): the stand-in that answers a
// command the benchmark leaves out of the start.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmar::app {

// The stand-in's answer to a message of the page that calls a command
// `leaves_out` names: no session, no remembered versions, none of the tools
// installed. Nothing for any other message.
std::optional<std::string> bench_stand_in(std::string_view message,
                                          const std::function<bool(std::string_view)>& leaves_out);

}  // namespace velmar::app
