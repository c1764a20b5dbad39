// Commands: start_browser_login and cancel_browser_login.

#include "native/auth/browser_login.hpp"
#include "native/commands/command.hpp"

namespace velmar::commands {

namespace {

Result<auth::BrowserSignIn> start_browser_login(Context& context) {
  return auth::start_browser_login(context.auth, context.settings.gateway_origin, context.launcher);
}

// Only forgets the pending sign-in held in memory (under the state's lock,
// which is never held across a wait): it answers at once on the calling
// thread, also while serial commands wait on the disk or the keychain.
Status cancel_browser_login(Context& context) { return auth::cancel_browser_login(context.auth); }

}  // namespace

void register_signin_commands(CommandTable& table) {
  table.push_back(command("start_browser_login", Kind::task, &start_browser_login));
  table.push_back(command("cancel_browser_login", Kind::sync, &cancel_browser_login));
}

}  // namespace velmar::commands
