#pragma once
// The session vault: the user's gateway session kept in the one secret-store
// item. Every operation goes to the store; nothing is cached in memory.

#include <optional>
#include <string>

#include "native/platform/secret_store.hpp"
#include "native/support/result.hpp"

namespace velmar::auth {

struct SessionSecret {
  std::string access_token;
  std::optional<std::string> refresh_token;
};

// The stored session, or nothing when no session is stored.
Result<std::optional<SessionSecret>> load_session(platform::SecretStore& store);
// Replaces any stored session with `secret`.
Status save_session(platform::SecretStore& store, const SessionSecret& secret);
// Removes the stored session; succeeds when there is none.
Status clear_session(platform::SecretStore& store);

}  // namespace velmar::auth
