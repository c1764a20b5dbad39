#pragma once
// What a host hands the account glance: the context's services (its files,
// keychain, events, the gateway client and the task lane), the scheduler
// that times the refresh, the autostart service and the app's own path.

#include <string>

#include "native/commands/context.hpp"
#include "native/glance/glance.hpp"
#include "native/glance/scheduler.hpp"
#include "native/platform/autostart.hpp"

namespace velmar::commands {

// `context` must outlive the glance made from these parts.
glance::GlanceParts glance_parts(Context& context, glance::Scheduler& scheduler, platform::Autostart& autostart,
                                 std::string program);

}  // namespace velmar::commands
