// The command table: every module registers its commands here.

#include "native/commands/dispatcher.hpp"

namespace velmar::commands {

void register_tool_commands(Dispatcher& dispatcher);         // tool statuses
void register_tool_action_commands(Dispatcher& dispatcher);  // install, uninstall, launch, folders
void register_config_commands(Dispatcher& dispatcher);       // configure_tool
void register_backup_commands(Dispatcher& dispatcher);       // configuration backups and states
void register_session_commands(Dispatcher& dispatcher);      // vault, restore, token sign-in
void register_signin_commands(Dispatcher& dispatcher);       // browser sign-in
void register_account_commands(Dispatcher& dispatcher);      // overview, keys, key probe

void register_all_commands(Dispatcher& dispatcher) {
  register_session_commands(dispatcher);
  register_signin_commands(dispatcher);
  register_account_commands(dispatcher);
  register_tool_commands(dispatcher);
  register_tool_action_commands(dispatcher);
  register_config_commands(dispatcher);
  register_backup_commands(dispatcher);
}

}  // namespace velmar::commands
