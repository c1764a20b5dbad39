#pragma once
// Reading, writing and editing the tools' JSON configuration files: what the
// JSON writers share.

#include <optional>
#include <string>
#include <string_view>

#include "native/support/json.hpp"
#include "native/support/result.hpp"
#include "native/toolconfig/context.hpp"
#include "native/toolconfig/json_document.hpp"

namespace velmar::toolconfig {

// The JSON object a file's text holds, with the texts of its numbers: an
// empty object when there is no file; a failure when the text is not strict
// JSON (no comments, no trailing commas; the error gives the position and the
// reason, never the text), nests deeper than 1000 levels or its root is not
// an object.
Result<JsonDocument> parse_json_document(const std::optional<std::string>& text);
// The same without the numbers' texts, for what only reads the file.
Result<Json> parse_json_object(const std::optional<std::string>& text);

// The text a JSON writer writes: the document's object in the form below,
// each number in the text the file gave it while it holds the value read
// from there. Fails with `bound.refusal` as soon as the text passes
// `bound.max_bytes` (nothing more is rendered), or with `prefix` + why it
// cannot be written.
Result<std::string> render_json(const JsonDocument& document, std::string_view prefix, const TextBound& bound);

// The member `key` of `parent`, created as `empty` when absent. Nullptr when
// it exists with another type (an array where an object is wanted, a null).
Json* member_of_kind(Json& parent, const std::string& key, const Json& empty);
Json* object_member(Json& parent, const std::string& key);

// The text at `key` of an object, when it is a string.
std::optional<std::string> string_member(const Json& object, const std::string& key);

// The object at `key`, or nullptr when there is none.
const Json* object_at(const Json& object, const std::string& key);

// The object as text: two-space indentation, members sorted by name, ": "
// after a key, non-ASCII characters as UTF-8, numbers as json_number_text
// prints them, no newline after the closing brace. Fails with a description
// when a string is not valid UTF-8 or a number is not finite.
Result<std::string> write_pretty_json(const Json& object);

// True for "authorization" and "x-openai-actor-authorization" in any ASCII
// letter case.
bool is_auth_like_header(std::string_view name) noexcept;

// Removes every auth-like header from a header object; other members stay.
void strip_auth_headers(Json& headers);

}  // namespace velmar::toolconfig
