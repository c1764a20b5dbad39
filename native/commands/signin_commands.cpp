// Commands: start_browser_login and cancel_browser_login.

#include "native/auth/browser_login.hpp"
#include "native/commands/dispatcher.hpp"

namespace velmar::commands {

void register_signin_commands(CommandTable& table) {
  table.push_back({.name = "start_browser_login",
                   .kind = Kind::task,
                   .args = {},
                   .answer = shape::named("BrowserSignIn"),
                   .body = [](const Args&, Context& context) -> Answer {
                     return auth::start_browser_login(context.auth, context.settings.gateway_origin, context.launcher);
                   },
                   .worker_failure_prefix = {}});
  // Only forgets the pending sign-in held in memory (under the state's lock,
  // which is never held across a wait): it answers at once on the calling
  // thread, also while serial commands wait on the disk or the keychain.
  table.push_back({.name = "cancel_browser_login",
                   .kind = Kind::sync,
                   .args = {},
                   .answer = shape::nothing(),
                   .body = [](const Args&, Context& context) -> Answer {
                     if (auto cancelled = auth::cancel_browser_login(context.auth); !cancelled) {
                       return fail(cancelled.error());
                     }
                     return OrderedJson(nullptr);
                   },
                   .worker_failure_prefix = {}});
}

}  // namespace velmar::commands
