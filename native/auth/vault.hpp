#pragma once
// The session vault: the user's gateway session lives in exactly one item of
// the system's secret store and nowhere else. These three operations are the
// only way to read, write or delete it; nothing is cached in memory.

#include <optional>
#include <string>

#include "native/platform/secret_store.hpp"
#include "native/support/result.hpp"

namespace velmar::auth {

struct SessionSecret {
  std::string access_token;
  // Absent when the session came from a pasted token or the gateway sent none.
  std::optional<std::string> refresh_token;
};

// Nothing when there is no item; an error when the store fails or the item's
// data is not a valid record (the item is then left as it is).
Result<std::optional<SessionSecret>> load_session(platform::SecretStore& store);

// Creates the item or replaces its data. A failure leaves the previous item.
Status save_session(platform::SecretStore& store, const SessionSecret& secret);

// Deletes the item; a missing item is success.
Status clear_session(platform::SecretStore& store);

// The stored form: compact JSON, `access_token` first, `refresh_token` only
// when present. Fails (with the serialiser's message) only for text that is
// not valid UTF-8.
Result<std::string> serialize_session(const SessionSecret& secret);

// Reads the stored form, also accepting an array of exactly two elements.
// Errors are the parser's message, without any prefix.
Result<SessionSecret> parse_session(const std::string& text);

}  // namespace velmar::auth
