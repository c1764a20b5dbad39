#pragma once
// What differs between the desktop platforms without being a service: the
// names of the programs the user knows (file manager, trash, terminal), the
// form of the terminal launch script, where tools are installed besides
// PATH and where desktop applications are found. The user-visible texts that name those programs are composed from
// these words, so each platform speaks of what its users have. The host picks
// the facts of the platform it runs on and hands them to the commands.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "native/platform/desktop_entry_reader.hpp"

namespace velmar::platform {

struct PlatformFacts {
  // The program that shows files and folders ("Finder", "文件管理器").
  std::string_view file_manager;
  // Where the user throws files away ("废纸篓", "回收站").
  std::string_view trash;
  // The program that runs a shell in a window ("Terminal", "终端").
  std::string_view terminal;
  // The launch script: the end of its file name and its first line.
  std::string_view launch_script_suffix;
  std::string_view launch_script_first_line;
  // System-wide folders searched for tools after PATH.
  std::span<const std::string_view> system_tool_folders;
  // Whether the per-user folders of pnpm, bun, fnm, asdf and mise are searched
  // too (after the npm, Volta and nvm folders).
  bool searches_version_manager_folders = false;
  // Where desktop applications are looked for, in this order (a folder
  // beginning with "~/" is below the home folder, and skipped without one).
  // An application is the entry named as the platform knows it in one of
  // these folders, and counts as installed when it holds
  // `application_marker`.
  std::span<const std::string_view> application_folders;
  std::string_view application_marker;
  // Whether desktop applications are found by their desktop entries (by the
  // ids their Linux packages use, in the XDG data folders) instead.
  bool finds_desktop_entries = false;
  // The per-user folder under which applications keep their data: the
  // XDG_DATA_HOME folder where the platform follows it and it is absolute,
  // else `home_data_folder` below the home folder.
  bool data_folder_from_xdg = false;
  std::string_view home_data_folder;
  // Where an npm package goes when npm's global prefix is not this user's to
  // change: this folder below the home folder (its bin/ then holds the
  // commands), and the file below the home folder where a user puts that
  // bin/ on the PATH of their login shells.
  std::string_view user_npm_prefix;
  std::string_view login_profile;
  // The system's own program that tells which package installed a file and
  // the package's version (the version of an application installed as a
  // package), by its absolute path: never searched for on PATH, where a
  // folder others can write could hold another. Empty where there is none.
  std::string_view package_query{};
  // How the desktop reads an entry, where applications are found by their
  // desktop entries: the platform layer's (make_platform_services sets it;
  // it lives as long as the process). Without one no entry counts.
  const DesktopEntryReader* desktop_entry_reader = nullptr;
};

// The Linux desktop: 文件管理器, 回收站, 终端; a ".sh" script run by /bin/sh;
// /usr/local/bin; the version managers' folders; npm's per-user prefix
// ~/.local, put on PATH in ~/.profile; desktop applications by their desktop
// entries (read by the reader the platform layer adds); Debian's package
// query /usr/bin/dpkg-query.
const PlatformFacts& linux_facts();

// macOS: Finder, 废纸篓, Terminal; a ".command" script run by zsh, which
// Terminal opens; /opt/homebrew/bin and /usr/local/bin; application bundles
// in /Applications and ~/Applications; npm's per-user prefix ~/.local, put on
// PATH in ~/.zprofile (zsh's login file).
const PlatformFacts& macos_facts();

// The name of the app's own folder in the per-user data folder.
inline constexpr std::string_view kAppDataFolderName = "VELMAR Deruzev";

// The per-user data folder (see PlatformFacts::home_data_folder) for the home
// folder `home` and the value `xdg_data_home` of XDG_DATA_HOME; nothing
// without a home folder where one is needed.
std::optional<std::string> user_data_folder(const PlatformFacts& facts, const std::optional<std::string>& home,
                                            const std::optional<std::string>& xdg_data_home);

// `word` as it stands inside a Chinese sentence: a Latin name with one blank
// on either side ("在 Finder 中"), a Chinese word without ("在文件管理器中").
std::string in_sentence(std::string_view word);

}  // namespace velmar::platform
