#pragma once
// The masker's pieces, internal to native/toolconfig: the ranges of a text
// to hide, the rules about names, the rules about shapes, and the readers
// that find which values a file holds under which names (see mask.hpp for
// what is masked).
//
// Every piece runs in time linear in its input: each scan moves forward and
// looks back at most over the run of name characters it has just passed.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmar::toolconfig::masking {

// Bytes [begin, end) of the text.
struct Range {
  std::size_t begin = 0;
  std::size_t end = 0;
};
using Ranges = std::vector<Range>;

// ---- Names (mask_names.cpp)

// A number under such a name counts something ("max_tokens", "token_limit")
// and is no secret.
bool is_count_name(std::string_view name);

// A member that names the entry of a name/value pair ("name", "key",
// "header"), and the member that then holds its value ("value").
bool is_pair_name_member(std::string_view name);
bool is_pair_value_member(std::string_view name);

// A command-line option that takes a secret: "--api-key", "-token".
bool is_secret_option(std::string_view item);

// true, false and null: never masked, whatever their name.
bool is_plain_literal(std::string_view raw);

// Whether a bare value is a number (integer, float, hexadecimal).
bool is_number(std::string_view raw);

// ---- Shapes (mask_shapes.cpp)

// Appends the ranges of every secret `text` shows by its shape alone: known
// key and token forms, a URL's password, a private key block, a secret
// option's value, a secret-named header's or parameter's value and the
// token after "Bearer" or "Basic". Ranges are offset by `base`.
void shape_ranges(std::string_view text, std::size_t base, Ranges& out);

// ---- Values (mask_values.cpp)

// A string value of the text whose content (between its quotes) is
// `content` and whose decoded text is `decoded`: all of it when it is a
// secret, else the shapes of its decoded text (where the content is written
// without escapes; otherwise all of it when any shape is found).
void string_value(std::string_view text, Range content, std::string_view decoded, bool secret, Ranges& out);

// ---- Readers: false when the text is not of that format (nothing added).

// TOML through the editor's own reader (the one the writers use).
bool toml_ranges(std::string_view text, Ranges& out);
// Strict JSON (RFC 8259), nested at most kMaxJsonDepth levels.
bool json_ranges(std::string_view text, Ranges& out);
inline constexpr std::size_t kMaxJsonDepth = 512;

// Text that is neither: name = value and "name": value pairs, strings,
// brackets and comments as they come, erring towards hiding.
void tolerant_ranges(std::string_view text, Ranges& out);

// Decodes the escapes of a quoted string's content (JSON's and TOML's
// backslash escapes; anything else is kept as written).
std::string decode_escapes(std::string_view content);

}  // namespace velmar::toolconfig::masking
