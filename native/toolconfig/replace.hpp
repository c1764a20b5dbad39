#pragma once
// Safe replacement of a tool's configuration file: a backup copy of the old
// file, the new content written to a hidden temporary file beside it and
// flushed, then renamed over the old one, with a roll-back when the rename
// fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "native/support/result.hpp"
#include "native/toolconfig/context.hpp"

namespace velmar::toolconfig {

// <application data folder>/backups/<folder>: the application data folder is
// "VELMAR Deruzev" in the platform's per-user data folder (on Linux
// $XDG_DATA_HOME when it is absolute, else ~/.local/share). Unset when there
// is none.
std::optional<std::string> backup_directory(const ConfigContext& context, std::string_view folder);

// The application data folder itself; unset when there is none.
std::optional<std::string> app_data_directory(const ConfigContext& context);

// Nanoseconds since the Unix epoch in decimal; "0" before the epoch.
std::string file_stamp(const ConfigContext& context);

// Configuration files are small documents; anything larger is refused.
inline constexpr std::uint64_t kMaxConfigBytes = 16U * 1024U * 1024U;

// The refusal of an existing target that is no regular file after following
// links (a folder, a FIFO, a device, a socket), or larger than
// kMaxConfigBytes; nothing when it may be read and replaced.
std::optional<std::string> refuse_existing(const platform::FileStatus& status);

// The text of the existing configuration file `path`: nothing when there is
// none (its metadata cannot be read), otherwise its content, which must be
// valid UTF-8. Fails with the full error text ("读取配置失败：…" or a
// refusal of refuse_existing).
Result<std::optional<std::string>> read_existing_config(platform::FileSystem& fs, const std::string& path);

// Copies the existing regular file `target` into the backup folder named
// `backup_folder` (made 0700 when missing, and refused unless it passes
// platform::check_trusted_folder for the context's user) as NAME.STAMP.bak,
// with the permission bits `mode`; a name already taken gets a fresh stamp
// and "-N". Returns the backup's path, or the full error text.
Result<std::string> back_up_config_file(const ConfigContext& context, std::string_view backup_folder,
                                        const std::string& target, unsigned mode);

// The permission bits a replaced file and its backup keep of the old file's
// mode: the owner's only.
inline constexpr unsigned kKeptModeBits = 0700;

// Replaces `target` with `contents`, keeping a backup of the old file under
// the backup folder named `backup_folder`. The new file and the backup are
// readable by their owner only: they hold an API key. Missing folders of
// `target` are made as any new folder, or 0700 when the umask would leave
// them writable by group or others. Returns the backup's path, nothing when
// there was no file to back up.
Result<std::optional<std::string>> replace_config_file(const ConfigContext& context, std::string_view backup_folder,
                                                       const std::string& target, std::string_view contents);

}  // namespace velmar::toolconfig
