// Commands: get_overview, the API key commands and test_tool_connection.

#include "native/commands/dispatcher.hpp"

namespace velmar::commands {

void register_account_commands(Dispatcher& /*dispatcher*/) {}

}  // namespace velmar::commands
