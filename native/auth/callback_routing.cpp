#include "native/auth/callback_routing.hpp"

namespace velmar::auth {

// Browser sign-in is not built yet: no URL is a callback it waits for.
void route_callback_urls(commands::Context& /*context*/, const std::vector<std::string>& /*urls*/) {}

}  // namespace velmar::auth
