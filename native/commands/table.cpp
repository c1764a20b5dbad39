// The command table and the event table: every command file adds its
// commands, and every module that emits events lists them.

#include "native/auth/browser_login.hpp"
#include "native/commands/dispatcher.hpp"
#include "native/gateway/session.hpp"
#include "native/glance/account_glance.hpp"

namespace velmar::commands {

void register_tool_commands(CommandTable& table);         // tool statuses
void register_tool_action_commands(CommandTable& table);  // install, uninstall, launch, folders
void register_config_commands(CommandTable& table);       // configure_tool, its preview, disconnect
void register_backup_commands(CommandTable& table);       // configuration backups, undo and states
void register_session_commands(CommandTable& table);      // vault, restore, token sign-in
void register_signin_commands(CommandTable& table);       // browser sign-in
void register_account_commands(CommandTable& table);      // overview, keys, key probe
void register_language_commands(CommandTable& table);     // the language of the answers
void register_glance_commands(CommandTable& table);       // app settings, the account glance, spend history

CommandTable command_table() {
  CommandTable table;
  register_session_commands(table);
  register_signin_commands(table);
  register_account_commands(table);
  register_tool_commands(table);
  register_tool_action_commands(table);
  register_config_commands(table);
  register_backup_commands(table);
  register_language_commands(table);
  register_glance_commands(table);
  return table;
}

EventTable event_table() {
  EventTable table;
  for (const EventTable& events : {auth::sign_in_events(), glance::glance_events(), gateway::session_events()})
    table.insert(table.end(), events.begin(), events.end());
  return table;
}

void register_all_commands(Dispatcher& dispatcher) {
  for (CommandSpec& spec : command_table()) dispatcher.add(std::move(spec));
}

}  // namespace velmar::commands
