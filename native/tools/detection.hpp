#pragma once
// Finding the tools on this machine and asking them for their version.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "native/platform/environment.hpp"
#include "native/platform/file_system.hpp"
#include "native/platform/platform_facts.hpp"
#include "native/platform/process.hpp"
#include "native/support/json.hpp"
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

// The desktop application `name` in the first of the platform's application
// folders where it holds the platform's marker file (links followed).
std::optional<std::string> find_desktop_app(std::string_view name, const platform::Environment& env,
                                            const platform::PlatformFacts& facts, platform::FileSystem& files);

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
};

OrderedJson to_json(const ToolStatus& status);

// The eight records in catalogue order. Blocking: runs child processes.
std::vector<ToolStatus> detect_tools(const platform::Environment& env, const platform::PlatformFacts& facts,
                                     platform::FileSystem& files, platform::ProcessRunner& runner,
                                     std::chrono::milliseconds probe_limit = kVersionProbeLimit);

}  // namespace velmar::tools
