#pragma once
// Two JSON types. `Json` keeps object members in ascending byte order of
// their names: used for everything read from outside (gateway answers, the
// tools' JSON files) and rewritten or passed on. `OrderedJson` keeps insertion
// order: used for the system's own records, whose member order is fixed.
// Converting a Json into an OrderedJson keeps the sorted order.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velmar {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A JSON library exception's message without its "[json.exception.…] " tag.
std::string json_error_message(const char* what);

// Whether a JSON text nests arrays and objects deeper than `limit` levels:
// one linear pass over the brackets outside strings, meant to run before a
// reader builds anything (the library's copies, comparisons and writing
// recurse once per level, and a text of nothing but "[" would otherwise
// become gigabytes of values). A text that is not JSON is only scanned, not
// judged.
bool json_nests_deeper_than(std::string_view text, std::size_t limit) noexcept;

}  // namespace velmar
