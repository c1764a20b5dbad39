// Commands: configure_tool.

#include "native/commands/dispatcher.hpp"

namespace velmar::commands {

void register_config_commands(Dispatcher& /*dispatcher*/) {}

}  // namespace velmar::commands
