// Commands: logout_local, restore_session, login_with_token and the browser sign-in commands.

#include "native/commands/dispatcher.hpp"

namespace velmar::commands {

void register_session_commands(Dispatcher& /*dispatcher*/) {}

}  // namespace velmar::commands
