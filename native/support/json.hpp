#pragma once
// Two JSON types. `Json` keeps object members in ascending byte order of
// their names: used for everything read from outside (gateway answers, the
// tools' JSON files) and rewritten or passed on. `OrderedJson` keeps insertion
// order: used for the system's own records, whose member order is fixed.
// Converting a Json into an OrderedJson keeps the sorted order.

#include <string>

#include <nlohmann/json.hpp>

namespace velmar {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A JSON library exception's message without its "[json.exception.…] " tag.
std::string json_error_message(const char* what);

}  // namespace velmar
