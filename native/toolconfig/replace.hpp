#pragma once
// Safe replacement of a tool's configuration file: a backup copy of the old
// file, the new content written to a hidden temporary file beside it and
// flushed, then renamed straight over the old one, so that the path holds
// the old file or the new one at every moment, also when the process is
// killed half-way.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Whether `text` is a stamp as the file names carry it: decimal digits,
// followed by "-N" when the name had to be made afresh.
bool is_file_stamp(std::string_view text);

// Configuration files are small documents; anything larger is refused.
inline constexpr std::uint64_t kMaxConfigBytes = 16U * 1024U * 1024U;

// What a configuration file's new text may hold: no more than
// read_existing_config reads back ("写入后的配置将超过 16 MiB，未进行覆盖"
// for more).
TextBound written_config_bound();

// The refusal of an existing target that is no regular file after following
// links (a folder, a FIFO, a device, a socket), or larger than
// kMaxConfigBytes; nothing when it may be read and replaced.
std::optional<std::string> refuse_existing(const platform::FileStatus& status);

// The text of the existing configuration file `path`: nothing when there is
// none (its metadata cannot be read), otherwise its content, which must be
// valid UTF-8. Fails with the full error text ("读取配置失败：…" or a
// refusal of refuse_existing).
Result<std::optional<std::string>> read_existing_config(platform::FileSystem& fs, const std::string& path);

// What an interrupted replacement of `target` left in its folder: temporary
// files (".NAME.STAMP.tmp", holding a new text and so a key) and, from
// versions that moved the old file aside before putting the new one in
// place, the old file itself (".NAME.STAMP.previous"). Only regular files of
// the context's user with a single name count; anything else of such a name
// is not ours and stays. Paths in the order of their stamps, oldest first.
struct Leftovers {
  std::vector<std::string> temporaries;
  std::vector<std::string> set_aside;
};
Leftovers find_leftovers(const ConfigContext& context, const std::string& target);

// The text a change of `target` starts from: read_existing_config's, except
// that when nothing is at `target` and an interrupted replacement left the
// old file aside, it is that file's text (the change puts it back first).
Result<std::optional<std::string>> read_current_config(const ConfigContext& context, const std::string& target);

// Cleans up after an interrupted replacement before `target` is changed:
// when nothing is at `target`, the newest file left aside goes back in
// place; every other leftover is removed. Fails, changing nothing more,
// only when a file left aside cannot be put back.
Status recover_interrupted_replacement(const ConfigContext& context, const std::string& target);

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
// them writable by group or others; `made_folders`, when given, receives the
// folders this call made, outermost first. Returns the backup's path,
// nothing when there was no file to back up.
Result<std::optional<std::string>> replace_config_file(const ConfigContext& context, std::string_view backup_folder,
                                                       const std::string& target, std::string_view contents,
                                                       std::vector<std::string>* made_folders = nullptr);

// Removes the folders of `made_folders` (outermost first, as
// replace_config_file gives them) that are empty, innermost first; stops at
// the first that is not (what else is in it stays).
void remove_made_folders(platform::FileSystem& fs, const std::vector<std::string>& made_folders);

}  // namespace velmar::toolconfig
