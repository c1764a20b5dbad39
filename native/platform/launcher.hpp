#pragma once
// Services that start something outside the process: the system browser, the
// file manager, a desktop application and a terminal emulator. Portable code
// builds the targets; the platform layer starts them.

#include <optional>
#include <string>

#include "native/support/result.hpp"

namespace velmar::platform {

class Launcher {
 public:
  virtual ~Launcher() = default;
  virtual Status open_url(const std::string& url) = 0;
  virtual Status reveal_in_file_manager(const std::string& path) = 0;
  // Starts the desktop application at `app_path`, as the application search
  // found it (see PlatformFacts::application_folders).
  virtual Status open_application(const std::string& app_path) = 0;
  // Runs an executable script in a new terminal window, with `path` as the
  // PATH of the terminal and the script (every other variable inherited).
  virtual Status open_in_terminal(const std::string& script_path, const std::string& path) = 0;
};

// The folder chooser. choose() blocks until the user answers: the chosen
// folder, or nothing when cancelled. Called from a blocking worker thread.
class FolderChooser {
 public:
  virtual ~FolderChooser() = default;
  virtual Result<std::optional<std::string>> choose() = 0;
};

// The save chooser: asks where a new file goes, offering `suggested_name`.
// choose() blocks until the user answers: the chosen file's path, or nothing
// when cancelled. Called from a blocking worker thread.
class SaveChooser {
 public:
  virtual ~SaveChooser() = default;
  SaveChooser() = default;
  SaveChooser(const SaveChooser&) = delete;
  SaveChooser& operator=(const SaveChooser&) = delete;
  SaveChooser(SaveChooser&&) = delete;
  SaveChooser& operator=(SaveChooser&&) = delete;
  virtual Result<std::optional<std::string>> choose(const std::string& suggested_name) = 0;
};

// A save chooser for a host without one: every call fails with a text that
// says so.
SaveChooser& no_save_chooser();

}  // namespace velmar::platform
