// The command table: every module registers its commands here.

#include "native/commands/dispatcher.hpp"

namespace velmar::commands {

void register_tool_commands(Dispatcher& dispatcher);

void register_all_commands(Dispatcher& dispatcher) { register_tool_commands(dispatcher); }

}  // namespace velmar::commands
