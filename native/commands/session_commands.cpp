// Commands: logout_local, restore_session, login_with_token and the browser sign-in commands.

#include "native/auth/vault.hpp"
#include "native/commands/dispatcher.hpp"

namespace velmar::commands {

namespace {

// logout_local: forgets the session on this machine and nothing else (no
// request to the gateway, no change to a pending browser sign-in).
void register_logout_local(Dispatcher& dispatcher) {
  dispatcher.add({"logout_local",
                  Kind::sync,
                  [](const Args& /*args*/, Context& context) -> Answer {
                    auto cleared = auth::clear_session(context.secrets);
                    if (!cleared) return fail(std::move(cleared.error()));
                    return OrderedJson(nullptr);
                  },
                  {}});
}

}  // namespace

void register_session_commands(Dispatcher& dispatcher) { register_logout_local(dispatcher); }

}  // namespace velmar::commands
