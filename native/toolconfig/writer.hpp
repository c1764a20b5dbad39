#pragma once
// The configuration writers: one per tool file format, each in a file of its
// own under writers/ (writers/NAME.cpp defines `writer_NAME`, which the build
// lists), found by the name the tool's catalogue row gives. A writer is what
// differs between the formats: how this gateway's members are set in the
// file's text, where the backups of its file go, how its text is masked and
// how its file is read back. Reading the file, the backup and the safe
// replacement are the same for all (configure.hpp, replace.hpp).

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "native/support/result.hpp"
#include "native/toolconfig/context.hpp"
#include "native/toolconfig/mask.hpp"

namespace velmar::toolconfig {

// Where a tool's file sends its requests and with which key, as read back
// from the places its writer writes them.
struct ConfigEndpoint {
  std::optional<std::string> base_url;
  std::optional<std::string> api_key;
};

// The file's new text with this gateway's members set. `current` is the
// file's text (valid UTF-8), nothing when there is no file; the key and model
// are trimmed and checked. Fails with the full error text, changing nothing.
// A writer whose text can grow much beyond the file's (the JSON writers
// indent) stops as soon as it passes `bound.max_bytes` and fails with
// `bound.refusal`; render_config refuses a longer text of any writer too.
using Render = Result<std::string> (*)(const ConfigContext& context, const std::optional<std::string>& current,
                                       std::string_view api_key, std::string_view model, const TextBound& bound);

// Where the file's text sends requests. Fails when the text does not read as
// the writer's format; a file without the members answers an empty endpoint.
using Read = Result<ConfigEndpoint> (*)(std::string_view text);

struct WriterEntry {
  std::string_view name;           // as the catalogue rows name it
  std::string_view backup_folder;  // below the backups folder; empty: the writer writes no file
  TextFormat format;
  Render render;
  Read read;  // nullptr for a writer that writes no file
};

// Every writer, in the order of their names.
std::span<const WriterEntry* const> all_writers();

// The writer of this name; nullptr for none (an empty name included).
const WriterEntry* find_writer(std::string_view name);

// Whether the writer writes a file (and so keeps backups and has a state).
inline bool writes_a_file(const WriterEntry& writer) { return !writer.backup_folder.empty() && writer.read != nullptr; }

}  // namespace velmar::toolconfig
