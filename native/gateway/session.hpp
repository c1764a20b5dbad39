#pragma once
// Deciding whether the user is signed in: restoring the stored session (with
// one refresh when the gateway rejects the access token), signing in with a
// pasted token (both answer the gateway's user record), and exchanging a
// browser sign-in's code for tokens.

#include <string_view>

#include "native/gateway/client.hpp"
#include "native/platform/event_sink.hpp"
#include "native/platform/secret_store.hpp"
#include "native/support/event.hpp"
#include "native/support/json.hpp"
#include "native/support/result.hpp"
#include "native/support/wire.hpp"

namespace velmar::gateway {

// What the event sent when restore_session forgets a stored session tells
// the page: nothing more than that it happened (the page then says that the
// session expired, beside the sign-in).
struct SessionExpired {};
constexpr auto wire_description(wire::Of<SessionExpired> /*tag*/) {
  return wire::record("SessionExpired", "A stored session that the gateway rejected has been forgotten.");
}

inline constexpr Event<SessionExpired> kSessionExpiredEvent{"session://expired"};

// Every event of the session's restore, for the event table.
inline EventTable session_events() { return {kSessionExpiredEvent.spec()}; }

// The user record, or JSON null when there is no usable session. A stored
// session that the gateway rejected for good is forgotten, and
// kSessionExpiredEvent sent to `events` once it is.
Result<Json> restore_session(VelmarClient& client, platform::SecretStore& store, platform::EventSink& events);

// Checks the pasted token with the gateway and keeps it as the session.
Result<Json> login_with_token(VelmarClient& client, platform::SecretStore& store, std::string_view token);

// POSTs a browser sign-in's token request (code, verifier, client and
// redirect) to the gateway without a token: the answer's data value, or the
// gateway's error text.
Result<Json> exchange_sign_in_code(VelmarClient& client, const Json& body);

}  // namespace velmar::gateway
