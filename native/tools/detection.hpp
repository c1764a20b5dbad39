#pragma once
// Finding the tools on this machine and asking them for their version.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "native/platform/environment.hpp"
#include "native/platform/file_system.hpp"
#include "native/platform/platform_facts.hpp"
#include "native/platform/process.hpp"
#include "native/support/i18n.hpp"
#include "native/support/wire.hpp"
#include "native/tools/catalogue.hpp"

namespace velmar::tools {

// A found tool's --version run is given this long before it is killed.
inline constexpr std::chrono::milliseconds kVersionProbeLimit{10'000};

// The folders searched for an executable: PATH in order (empty entries kept,
// duplicates kept), then, each unless an equal folder is already listed, the
// platform's system folders, the per-user folders of npm, Volta and nvm, and
// where the platform has them those of pnpm, bun, fnm, asdf and mise.
std::vector<std::string> executable_search_folders(const platform::Environment& env,
                                                   const platform::PlatformFacts& facts, platform::FileSystem& files);

// The first folder + command that is a regular file (links followed).
std::optional<std::string> find_executable(std::string_view command, const platform::Environment& env,
                                           const platform::PlatformFacts& facts, platform::FileSystem& files);

// The desktop application `app`: where the platform finds applications by
// their desktop entries, the path of its entry (see find_desktop_entry);
// else its bundle in the first of the platform's application folders where
// it holds the platform's marker file (links followed).
std::optional<std::string> find_desktop_app(const DesktopIdentity& app, const platform::Environment& env,
                                            const platform::PlatformFacts& facts, platform::FileSystem& files);

// Which file answered for a tool, as it was when it answered: the path
// looked at, the file it leads to and that file's device, inode, size,
// modification and change times. A file replaced, rewritten, touched or
// reached through a retargeted link no longer has the same identity.
struct FileIdentity {
  std::string path;
  std::string resolved;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of what `path` leads to now; nothing when it cannot be
// looked at.
std::optional<FileIdentity> identify(platform::FileSystem& files, const std::string& path);

// The first non-blank line of `path --version` (standard output, or standard
// error when standard output is empty), trimmed and cut to 120 characters.
// The child's PATH gets the executable's own folder in front, so a script
// whose interpreter lives beside it (nvm, Volta) can start.
std::optional<std::string> probe_version(const std::string& path, const platform::Environment& env,
                                         platform::ProcessRunner& runner,
                                         std::chrono::milliseconds limit = kVersionProbeLimit);

// The version text from a probe's two outputs, or nothing.
std::optional<std::string> version_from_output(std::string_view out, std::string_view err);

// PATH for a child started from `executable`: its folder in front of the
// inherited PATH.
std::string path_with_folder_of(const std::string& executable, const platform::Environment& env);

struct ToolStatus {
  const ToolEntry* entry = nullptr;
  bool installed = false;
  std::optional<std::string> version;
  std::optional<std::string> executable_path;
  // The file that answered the version, where it did not change while it
  // was asked (not part of the command's answer).
  std::optional<FileIdentity> answered_by{};
};
constexpr auto wire_description(wire::Of<ToolStatus> /*tag*/) {
  return wire::record("ToolStatus", "One tool as detection finds it (get_tool_statuses).",
                      wire::member("id", [](const ToolStatus& s) { return s.entry->id; }),
                      wire::member("name", [](const ToolStatus& s) { return i18n::tr(s.entry->name); }),
                      wire::member("installed", &ToolStatus::installed), wire::member("version", &ToolStatus::version),
                      wire::member("executablePath", &ToolStatus::executable_path),
                      wire::member("supportsInstall", [](const ToolStatus& s) { return s.entry->supports_install(); }),
                      wire::member("supportsConfig", [](const ToolStatus& s) { return s.entry->supports_config; }));
}

// The eight records in catalogue order. Blocking: runs child processes.
std::vector<ToolStatus> detect_tools(const platform::Environment& env, const platform::PlatformFacts& facts,
                                     platform::FileSystem& files, platform::ProcessRunner& runner,
                                     std::chrono::milliseconds probe_limit = kVersionProbeLimit);

}  // namespace velmar::tools
