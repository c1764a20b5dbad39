// Commands: logout_local, restore_session and login_with_token (the browser
// sign-in commands are in signin_commands.cpp).

#include "native/auth/vault.hpp"
#include "native/commands/dispatcher.hpp"
#include "native/gateway/session.hpp"

namespace velmar::commands {

namespace {

// logout_local: forgets the session on this machine and nothing else (no
// request to the gateway, no change to a pending browser sign-in).
void register_logout_local(CommandTable& table) {
  table.push_back({.name = "logout_local",
                   .kind = Kind::serial,
                   .args = {},
                   .answer = shape::nothing(),
                   .body = [](const Args& /*args*/, Context& context) -> Answer {
                     TRY(auth::clear_session(context.secrets));
                     return OrderedJson(nullptr);
                   },
                   .worker_failure_prefix = {}});
}

// restore_session and login_with_token: both check the session with the
// gateway and answer its user record (restore_session: null without a
// stored session).
void register_restore_and_token_commands(CommandTable& table) {
  table.push_back({.name = "restore_session",
                   .kind = Kind::task,
                   .args = {},
                   .answer = shape::gateway(),
                   .body = [](const Args&, Context& context) -> Answer {
                     TRY_LET(user, gateway::restore_session(context.client, context.secrets));
                     return OrderedJson(user);
                   },
                   .worker_failure_prefix = {}});
  table.push_back({.name = "login_with_token",
                   .kind = Kind::task,
                   .args = {{"token", ArgType::string, Presence::required}},
                   .answer = shape::gateway(),
                   .body = [](const Args& args, Context& context) -> Answer {
                     TRY_LET(token, args.string("token"));
                     TRY_LET(user, gateway::login_with_token(context.client, context.secrets, token));
                     return OrderedJson(user);
                   },
                   .worker_failure_prefix = {}});
}

}  // namespace

void register_session_commands(CommandTable& table) {
  register_logout_local(table);
  register_restore_and_token_commands(table);
}

}  // namespace velmar::commands
