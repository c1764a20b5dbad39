// Commands: start_browser_login and cancel_browser_login, and the extensions
// get_browser_login_link and reopen_browser_login (a way on when the browser
// did not show the sign-in page).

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

// The pending sign-in's authorisation page, or null: read from memory under
// the same short lock, so it answers at once like the cancel.
Result<std::optional<std::string>> get_browser_login_link(Context& context) {
  return auth::browser_login_link(context.auth);
}

// Asks the system's URL opener again, as the start did.
Status reopen_browser_login(Context& context) { return auth::reopen_browser_login(context.auth, context.launcher); }

}  // namespace

void register_signin_commands(CommandTable& table) {
  table.push_back(command("start_browser_login", Kind::task, &start_browser_login));
  table.push_back(command("cancel_browser_login", Kind::sync, &cancel_browser_login));
  table.push_back(command("get_browser_login_link", Kind::sync, &get_browser_login_link));
  table.push_back(command("reopen_browser_login", Kind::task, &reopen_browser_login));
}

}  // namespace velmar::commands
