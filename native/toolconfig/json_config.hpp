#pragma once
// Reading, writing and editing the tools' JSON configuration files.

#include <string>
#include <string_view>

#include "native/platform/file_system.hpp"
#include "native/support/json.hpp"
#include "native/support/result.hpp"

namespace velmar::toolconfig {

// The JSON object in `path`: an empty object when the file's metadata cannot
// be read (it does not exist); a failure when it is no regular file or too
// large (see read_existing_config), cannot be read, is not UTF-8, is not
// strict JSON (no comments, no trailing commas; the error gives the position
// and the reason, never the text), nests deeper than 1000 levels or its root
// is not an object.
Result<Json> load_json_object(platform::FileSystem& fs, const std::string& path);

// The object as text: two-space indentation, members sorted by name, ": "
// after a key, non-ASCII characters as UTF-8, no newline after the closing
// brace. Fails with a description when a string is not valid UTF-8 or a
// number is not finite.
Result<std::string> write_pretty_json(const Json& object);

// True for "authorization" and "x-openai-actor-authorization" in any ASCII
// letter case.
bool is_auth_like_header(std::string_view name) noexcept;

// Removes every auth-like header from a header object; other members stay.
void strip_auth_headers(Json& headers);

}  // namespace velmar::toolconfig
