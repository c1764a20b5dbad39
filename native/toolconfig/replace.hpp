#pragma once
// Safe replacement of a tool's configuration file: a backup copy of the old
// file, the new content written to a hidden temporary file beside it and
// flushed, then renamed over the old one, with a roll-back when the rename
// fails.

#include <optional>
#include <string>
#include <string_view>

#include "native/support/result.hpp"
#include "native/toolconfig/context.hpp"

namespace velmar::toolconfig {

// <application data folder>/backups/<folder>: the application data folder is
// "$XDG_DATA_HOME/VELMAR Deruzev" when XDG_DATA_HOME is absolute, else
// "<home>/.local/share/VELMAR Deruzev". Unset when neither is available.
std::optional<std::string> backup_directory(const ConfigContext& context, std::string_view folder);

// Nanoseconds since the Unix epoch in decimal; "0" before the epoch.
std::string file_stamp(const ConfigContext& context);

// Replaces `target` with `contents`, keeping a backup of the old file under
// the backup folder named `backup_folder`.
Status replace_config_file(const ConfigContext& context, std::string_view backup_folder, const std::string& target,
                           std::string_view contents);

}  // namespace velmar::toolconfig
