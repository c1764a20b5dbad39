// Commands: logout_local, restore_session and login_with_token (the browser
// sign-in commands are in signin_commands.cpp).

#include "native/auth/vault.hpp"
#include "native/commands/dispatcher.hpp"
#include "native/gateway/session.hpp"

namespace velmar::commands {

namespace {

// logout_local: forgets the session on this machine and nothing else (no
// request to the gateway, no change to a pending browser sign-in).
void register_logout_local(Dispatcher& dispatcher) {
  dispatcher.add({"logout_local",
                  Kind::serial,
                  [](const Args& /*args*/, Context& context) -> Answer {
                    auto cleared = auth::clear_session(context.secrets);
                    if (!cleared) return fail(std::move(cleared.error()));
                    return OrderedJson(nullptr);
                  },
                  {}});
}

// restore_session and login_with_token: both check the session with the
// gateway and answer its user record.
void register_restore_and_token_commands(Dispatcher& dispatcher) {
  dispatcher.add({"restore_session", Kind::task, [](const Args&, Context& context) -> Answer {
                    auto user = gateway::restore_session(context.client, context.secrets);
                    if (!user) return fail(std::move(user.error()));
                    return OrderedJson(*user);
                  },
                  ""});
  dispatcher.add({"login_with_token", Kind::task, [](const Args& args, Context& context) -> Answer {
                    auto token = args.string("token");
                    if (!token) return fail(std::move(token.error()));
                    auto user = gateway::login_with_token(context.client, context.secrets, *token);
                    if (!user) return fail(std::move(user.error()));
                    return OrderedJson(*user);
                  },
                  ""});
}

}  // namespace

void register_session_commands(Dispatcher& dispatcher) {
  register_logout_local(dispatcher);
  register_restore_and_token_commands(dispatcher);
}

}  // namespace velmar::commands
