#pragma once
// Installing and removing the command-line tools with the user's own npm, as
// global packages. Both calls block while npm runs.
//
// Where npm's global prefix belongs to someone else (the distribution's
// Node.js installs it under /usr, owned by root), the package goes into the
// per-user prefix the platform names instead (~/.local on Linux): the package
// under its lib/node_modules, its command in its bin/, which the executable
// search includes.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "native/platform/environment.hpp"
#include "native/platform/file_system.hpp"
#include "native/platform/launcher.hpp"
#include "native/platform/platform_facts.hpp"
#include "native/platform/process.hpp"
#include "native/platform/trusted_path.hpp"
#include "native/support/result.hpp"
#include "native/tools/catalogue.hpp"

namespace velmar::tools {

// What survives of an npm run: standard output, a line feed and standard
// error (both decoded lossily), without blank lines, the last 20 lines joined
// by line feeds and cut to 4000 characters.
std::string output_digest(std::string_view out, std::string_view err);

// How long `npm prefix --global` may take before it is killed.
inline constexpr std::chrono::milliseconds kPrefixQueryLimit{30'000};

// npm install and uninstall are stopped, with everything they started, when
// a run takes longer.
inline constexpr std::chrono::milliseconds kNpmTimeLimit = std::chrono::minutes(15);

// The time limits of install_tool and uninstall_tool, and the answer to which
// folders this user may write, replaceable by tests.
struct InstallSystem {
  // Whether this user may create and remove entries in the existing folder
  // `folder`; unset: the file system's answer (FileSystem::can_write).
  std::function<bool(const std::string& folder)> can_write;
  std::chrono::milliseconds prefix_query_limit = kPrefixQueryLimit;
  std::chrono::milliseconds npm_limit = kNpmTimeLimit;

  // The file system's access check and the real time limits.
  static InstallSystem real();
};

// Whether npm, given the global prefix `prefix`, could put a package there:
// the nearest existing folder of PREFIX/lib/node_modules and of PREFIX/bin
// must both be writable.
bool prefix_is_writable(const std::string& prefix, platform::FileSystem& files, const InstallSystem& system);

// Whether only the user `user` and root can change what npm would put into
// the prefix `prefix`: the nearest existing folder of PREFIX, PREFIX/bin and
// PREFIX/lib/node_modules pass platform::check_trusted_folder. Otherwise the
// reason, naming the folder.
Status check_prefix_trusted(const std::string& prefix, const platform::TrustedUser& user, platform::FileSystem& files);

// `npm install --global PACKAGE` for the tool `tool_id` when npm's global
// prefix is writable and trusted (check_prefix_trusted), else `npm install
// --global --prefix ~/.local PACKAGE`, which is refused when ~/.local is not
// trusted.
Result<ToolActionResult> install_tool(std::string_view tool_id, const platform::Environment& env,
                                      const platform::PlatformFacts& facts, platform::FileSystem& files,
                                      platform::ProcessRunner& runner,
                                      const InstallSystem& system = InstallSystem::real());

// `npm uninstall --global PACKAGE` (with `--prefix ~/.local` when the package
// is there and not in a writable, trusted global prefix), then a new search for the
// tool. A desktop application is shown in the file manager instead, for the
// user to remove; the answer names the file manager and the trash with the
// platform's words.
Result<ToolActionResult> uninstall_tool(std::string_view tool_id, const platform::Environment& env,
                                        const platform::PlatformFacts& facts, platform::FileSystem& files,
                                        platform::ProcessRunner& runner, platform::Launcher& launcher,
                                        const InstallSystem& system = InstallSystem::real());

}  // namespace velmar::tools
