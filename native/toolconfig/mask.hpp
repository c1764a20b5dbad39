#pragma once
// Masking the secrets of a configuration file's text before it is shown.
//
// The text is read as its format first (TOML or JSON, see TextFormat): every
// value under a member named like a secret is masked whatever its type, the
// value of a name/value pair that names a secret, and the item after a
// secret option in a list. Then every string and comment is masked where it
// shows a secret by its shape: keys and tokens of well-known forms, a URL's
// password, a private key block, a secret option's value inside a command
// line, the value of a header or parameter named like a secret, and what
// follows "Bearer" or "Basic". A text that does not read as its format is
// masked by a tolerant pass over its pairs, strings and brackets, erring
// towards hiding, and by the same shapes.
//
// Everything runs in time linear in the text. The rest of the text stays as
// it is, and a masked value spanning lines keeps its line breaks, so that two
// masked texts can be compared line by line.

#include <string>
#include <string_view>

namespace velmar::toolconfig {

// How a text is read before it is masked.
enum class TextFormat { toml, json, plain };

// A secret as it is shown: 24 characters (Unicode characters, not bytes) or
// more keep their first 5 and last 4 around 8 "•", enough to match a key
// with the keys page; shorter ones (a password) become 8 "•".
std::string mask_secret(std::string_view secret);

// Whether a member of this name holds a secret: its name contains (in any
// letter case) apikey, api_key, api-key, accesskey, privatekey, token,
// secret, passwd, passphrase, password, credential, authorization or cookie,
// or has the word "key", "pwd" or "auth" ("key", "X-Key", "privateKey",
// "db_pwd", "auth").
bool is_secret_name(std::string_view name);

// `text` (valid UTF-8) with every secret masked.
std::string mask_secrets(std::string_view text, TextFormat format);

}  // namespace velmar::toolconfig
