#pragma once
// Routing of "zanthor:" callback URLs delivered by the deep-link service (or
// by the command line of a cold start) to the browser sign-in.

#include <string>
#include <vector>

namespace velmar::commands {

struct Context;

// Starts one callback task for each URL that is a sign-in callback; every
// other URL is ignored without a trace. Returns at once.
void route_callback_urls(commands::Context& context, const std::vector<std::string>& urls);

}  // namespace velmar::commands
