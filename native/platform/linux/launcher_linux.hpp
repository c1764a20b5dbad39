#pragma once
// The launch services on a Linux desktop: the default browser and file
// manager through GIO and the session bus, desktop applications through GIO,
// and launch scripts in a terminal emulator found on PATH.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "native/platform/environment.hpp"
#include "native/platform/launcher.hpp"

namespace velmar::platform {

// The command line that runs `script` in a new terminal window, using the
// first terminal emulator found in the PATH folders: xdg-terminal-exec,
// x-terminal-emulator, gnome-terminal, konsole, xfce4-terminal, kitty,
// alacritty, xterm. Nothing when none is installed.
std::optional<std::vector<std::string>> terminal_command(const std::string& script,
                                                         const std::optional<std::string>& path);

// Starts `argv` detached from this process: in its own session, standard
// input and output on /dev/null, standard error inherited and no other
// descriptor, not waited for
// (a background thread reaps it when it ends so no zombie remains). The
// environment is inherited, with PATH replaced by `path` when given. Fails
// only when it cannot be started.
Status spawn_detached(const std::vector<std::string>& argv, const std::optional<std::string>& path = std::nullopt);

class LinuxLauncher final : public Launcher {
 public:
  explicit LinuxLauncher(Environment env) : env_(std::move(env)) {}
  Status open_url(const std::string& url) override;
  Status reveal_in_file_manager(const std::string& path) override;
  Status open_application(const std::string& app_path) override;
  Status open_in_terminal(const std::string& script_path, const std::string& path) override;

 private:
  Environment env_;
};

}  // namespace velmar::platform
