// Commands: install_tool, uninstall_tool, launch_tool, default_tool_directory and select_tool_directory.

#include "native/commands/dispatcher.hpp"

namespace velmar::commands {

void register_tool_action_commands(Dispatcher& /*dispatcher*/) {}

}  // namespace velmar::commands
