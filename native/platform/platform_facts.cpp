/*
 * Keeps one constant table of words, folders and switches for each desktop, and two helpers that
 * turn such values into a data path or a piece of a sentence. Both tables exist in every build,
 * and nothing here asks which platform is running: the caller picks a table and passes it on.
 */
#include "native/platform/platform_facts.hpp"

#include <array>

#include "native/support/i18n.hpp"
#include "native/support/path.hpp"

namespace velmar::platform {

namespace {

// PlatformFacts holds only a span of these folders, so the arrays need static storage to outlive
// every use of the tables.
constexpr std::array<std::string_view, 1> kLinuxSystemFolders{"/usr/local/bin"};
constexpr std::array<std::string_view, 2> kMacSystemFolders{"/opt/homebrew/bin", "/usr/local/bin"};
// The bundles of macOS: NAME.app in the system's and the user's applications
// folder, with its Contents/Info.plist.
constexpr std::array<std::string_view, 2> kBundleFolders{"/Applications", "~/Applications"};
constexpr std::string_view kBundleMarker = "Contents/Info.plist";

const PlatformFacts kLinux{
    .file_manager = i18n::N_("文件管理器"),
    .trash = i18n::N_("回收站"),
    .terminal = i18n::N_("终端"),
    .launch_script_suffix = ".sh",
    .launch_script_first_line = "#!/bin/sh",
    .system_tool_folders = kLinuxSystemFolders,
    .searches_version_manager_folders = true,
    .application_folders = {},
    .application_marker = {},
    .finds_desktop_entries = true,
    .data_folder_from_xdg = true,
    .home_data_folder = ".local/share",
    .user_npm_prefix = ".local",
    .login_profile = ".profile",
    .package_query = "/usr/bin/dpkg-query",
};

// `package_query` is left out and so stays empty, which means there is no such program.
const PlatformFacts kMac{
    .file_manager = "Finder",
    .trash = i18n::N_("废纸篓"),
    .terminal = "Terminal",
    .launch_script_suffix = ".command",
    .launch_script_first_line = "#!/bin/zsh",
    .system_tool_folders = kMacSystemFolders,
    .searches_version_manager_folders = false,
    .application_folders = kBundleFolders,
    .application_marker = kBundleMarker,
    .finds_desktop_entries = false,
    .data_folder_from_xdg = false,
    .home_data_folder = "Library/Application Support",
    .user_npm_prefix = ".local",
    .login_profile = ".zprofile",
};

}  // namespace

const PlatformFacts& linux_facts() { return kLinux; }

const PlatformFacts& macos_facts() { return kMac; }

std::optional<std::string> user_data_folder(const PlatformFacts& facts, const std::optional<std::string>& home,
                                            const std::optional<std::string>& xdg_data_home) {
  // A relative value such as "data" is passed over for the home folder; an absolute one is enough
  // even when `home` is missing.
  if (facts.data_folder_from_xdg && xdg_data_home && !xdg_data_home->empty() && xdg_data_home->front() == '/') {
    return *xdg_data_home;
  }
  if (!home || home->empty()) return std::nullopt;
  return path::join(*home, facts.home_data_folder);
}

std::string in_sentence(std::string_view word) {
  // The first byte decides. The cast matters where char is signed: 0xE6, which begins "文" in
  // UTF-8, would be -26 there and pass as Latin. An empty word comes back unchanged.
  const bool latin = !word.empty() && static_cast<unsigned char>(word.front()) < 0x80;
  // English sentences carry their own blanks.
  if (!latin || i18n::current() == i18n::Language::en) return std::string(word);
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) about
  // " " + std::string(...).
  std::string out = " ";
  out += word;
  out += ' ';
  return out;
}

}  // namespace velmar::platform
