#pragma once
// Masking the secrets of a configuration file's text before it is shown:
// the values of members named like a key, token, secret, password,
// credential or authorization (in TOML, JSON and environment-style lines),
// such names' values inside a string ("?apiKey=…", "x-api-key: …"), the
// item after a secret option in a list ("--api-key", "…"), whatever follows
// "Bearer ", and words shaped like keys ("sk-…") or tokens ("eyJ…"). The
// rest of the text stays as it is, so that two masked texts can be compared
// line by line.

#include <string>
#include <string_view>

namespace velmar::toolconfig {

// The keys page's form: fewer than 12 characters (Unicode characters, not
// bytes) become 8 "•"; longer ones keep their first 5 and last 4 around 8 "•".
std::string mask_secret(std::string_view secret);

// Whether a member of this name holds a secret: its name contains (in any
// letter case) apikey, api_key, api-key, token, secret, passwd, password,
// authorization or credential, or has the word "key" ("key", "KEY", "x-key",
// "privateKey").
bool is_secret_name(std::string_view name);

// `text` (valid UTF-8) with every secret value masked.
std::string mask_secrets(std::string_view text);

}  // namespace velmar::toolconfig
