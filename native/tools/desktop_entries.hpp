#pragma once
// Desktop applications as a Linux desktop knows them: by their desktop entry
// (ID.desktop) in the applications folder of the XDG data folders, as the
// desktop's own launcher finds them and read as it reads them (the
// platform's PlatformFacts::desktop_entry_reader), with the version the
// entry or the package that installed it gives.

#include <chrono>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "native/platform/environment.hpp"
#include "native/platform/file_system.hpp"
#include "native/platform/platform_facts.hpp"
#include "native/platform/process.hpp"

namespace velmar::tools {

// The folders holding desktop entries, in the order a desktop looks in them:
// the user's data folder (XDG_DATA_HOME, else ~/.local/share), the system's
// (XDG_DATA_DIRS, else /usr/local/share and /usr/share), then, unless
// already listed, where Flatpak (the user's, the system's) and Snap export
// their entries; each followed by "applications". Relative folders are
// skipped, as the desktop skips them.
std::vector<std::string> desktop_entry_folders(const platform::Environment& env);

struct DesktopEntry {
  std::string path;  // where it was found
  // The keys of its [Desktop Entry] group (untranslated ones only).
  std::map<std::string, std::string, std::less<>> keys;
};

// The first of `ids` (desktop ids without ".desktop") that names an
// application: for each id in turn, the entry in the first folder that has
// one counts, and an id whose entry is hidden (Hidden=true) or that the
// desktop would not start (facts.desktop_entry_reader reads nothing) is
// passed over, as the desktop would. Without a reader nothing is found.
std::optional<DesktopEntry> find_desktop_entry(std::span<const std::string_view> ids, const platform::Environment& env,
                                               const platform::PlatformFacts& facts, platform::FileSystem& files);

// The version of the application behind `entry`, where the entry or its
// package gives one: an AppImage's X-AppImage-Version, the newest release
// in a Flatpak's metadata, a snap's version, or the version of the Debian
// package that installed the entry (asked of the platform's package query,
// PlatformFacts::package_query, each run bounded by `limit`). Cut as a probed
// version is.
std::optional<std::string> desktop_entry_version(const DesktopEntry& entry, const platform::PlatformFacts& facts,
                                                 platform::FileSystem& files, platform::ProcessRunner& runner,
                                                 std::chrono::milliseconds limit);

}  // namespace velmar::tools
