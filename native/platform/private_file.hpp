#pragma once
// Files the app keeps for itself in its data folder (what it wrote into the
// tools' files, the tools' versions): read only when nobody but the user can
// have written or swapped them, written owner-only through a temporary file
// so a reader never sees half of one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "native/platform/file_system.hpp"
#include "native/platform/trusted_path.hpp"
#include "native/support/result.hpp"

namespace velmar::platform {

inline constexpr unsigned kPrivateFolderMode = 0700;
inline constexpr unsigned kPrivateFileMode = 0600;

// The text of `file` when its folder is trusted by `user` (see
// check_trusted_folder) and the file itself is a regular file of that user,
// with one name, no permission for group or others and at most `max_bytes`
// long; nothing otherwise (missing, foreign, unreadable alike).
std::optional<std::string> read_private_file(FileSystem& files, const std::string& file, const TrustedUser& user,
                                             std::uint64_t max_bytes);

// Replaces `file` with `text` (mode 0600): the folder is made (0700) where
// missing and must be trusted by `user`; the text goes to ".NAME.UNIQUE.tmp"
// beside it first and is renamed over the file. `durable` syncs the text and
// the folder to the disk on the way (a cache that may be lost skips it).
Status write_private_file(FileSystem& files, const std::string& file, std::string_view text, const TrustedUser& user,
                          std::string_view unique, bool durable = true);

// A name part for a temporary file that no other write of this process uses
// at the same time (the time and a count), for write_private_file's `unique`.
std::string unique_write_stamp();

// Removes `file` (one that could not be written, so that an older text is not
// read as the current one) when its folder is trusted by `user`. In a folder
// others could change nothing is touched: the name may lead anywhere, and
// nothing read there is believed anyway.
void forget_private_file(FileSystem& files, const std::string& file, const TrustedUser& user);

}  // namespace velmar::platform
