// Commands: logout_local, restore_session and login_with_token (the browser
// sign-in commands are in signin_commands.cpp).

#include "native/auth/vault.hpp"
#include "native/commands/command.hpp"
#include "native/gateway/session.hpp"

namespace velmar::commands {

namespace {

// Forgets the session on this machine and nothing else (no request to the
// gateway, no change to a pending browser sign-in); the account watch stops.
Status logout_local(Context& context) {
  TRY(auth::clear_session(context.secrets));
  if (context.glance != nullptr) context.glance->session_ended();
  return {};
}

// restore_session and login_with_token both check the session with the
// gateway and answer its user record (restore_session: null without a
// stored session; a session the gateway rejected is also announced as
// expired). The account watch hears of the outcome; the answer is the
// gateway's as it came.
Result<Json> restore_session(Context& context) {
  auto user = gateway::restore_session(context.client, context.secrets, context.events);
  if (user && context.glance != nullptr) {
    if (user->is_null()) {
      context.glance->session_ended();
    } else {
      context.glance->session_confirmed();
    }
  }
  return user;
}

struct TokenArgs {
  std::string token;
};
constexpr auto wire_description(wire::Of<TokenArgs> /*tag*/) {
  return wire::fields(wire::member("token", &TokenArgs::token));
}

Result<Json> login_with_token(const TokenArgs& args, Context& context) {
  auto user = gateway::login_with_token(context.client, context.secrets, args.token);
  if (user && context.glance != nullptr) context.glance->session_started();
  return user;
}

}  // namespace

void register_session_commands(CommandTable& table) {
  table.push_back(command("logout_local", Kind::serial, &logout_local));
  table.push_back(command("restore_session", Kind::task, &restore_session));
  table.push_back(command("login_with_token", Kind::task, &login_with_token));
}

}  // namespace velmar::commands
