#pragma once
// Starting a tool for the user: a command-line tool in a new terminal window
// inside a chosen working directory (through a small self-deleting launch
// script), a desktop application by opening it where the platform's
// application search finds it. Also the two helpers
// of the launch dialog: the proposed directory and the folder chooser.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/platform/environment.hpp"
#include "native/platform/file_system.hpp"
#include "native/platform/launcher.hpp"
#include "native/platform/platform_facts.hpp"
#include "native/support/result.hpp"

namespace velmar::tools {

// An existing directory given as an absolute path. Yields the text unchanged
// (not its resolved form).
Result<std::string> validate_working_directory(std::string_view directory, platform::FileSystem& files);

// One shell word: the text in single quotes, each single quote inside
// written as '"'"'.
std::string shell_quote(std::string_view text);

// The arguments that make a tool continue its last conversation in the
// working directory; fails for tools that cannot.
Result<std::vector<std::string>> resume_arguments(std::string_view tool_id);

// "velmar-deruzev-PID-NANOSECONDS" and the platform's script suffix (".sh" on
// Linux).
std::string launch_script_name(const platform::PlatformFacts& facts, std::int64_t pid, std::int64_t unix_nanoseconds);

// The four lines of a launch script; the first is the platform's.
std::string launch_script_content(const platform::PlatformFacts& facts, std::string_view executable,
                                  std::string_view directory, const std::vector<std::string>& arguments);

// What names the launch script, replaceable by tests.
struct LaunchSystem {
  std::function<std::int64_t()> process_id;
  // Nanoseconds since 1970-01-01 UTC; 0 for an earlier clock.
  std::function<std::int64_t()> unix_nanoseconds;

  // The real process id and clock.
  static LaunchSystem real();
};

struct LaunchRequest {
  std::string tool_id;
  std::optional<std::string> working_directory;
  bool resume_previous = false;
};

// Opens the tool. Does not wait for what it starts. A command-line tool is
// started only when the folder it was found in and the file it resolves to
// pass platform::check_trusted_folder and check_trusted_file; its terminal
// gets the tool's own folder in front of PATH. The failure texts name the
// platform's terminal.
Status launch_tool(const LaunchRequest& request, const platform::Environment& env, const platform::PlatformFacts& facts,
                   platform::FileSystem& files, platform::Launcher& launcher,
                   const LaunchSystem& system = LaunchSystem::real());

// The home folder as text.
Result<std::string> default_tool_directory(const platform::Environment& env);

// Asks the user for a folder: the chosen folder with a trailing "/", or
// nothing when the user cancelled. Blocks until the user answers.
Result<std::optional<std::string>> select_tool_directory(platform::FolderChooser& chooser, platform::FileSystem& files);

}  // namespace velmar::tools
