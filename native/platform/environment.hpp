#pragma once
// The three environment variables the system reads, captured once by the
// program's main and passed down. Library code never calls getenv.

#include <optional>
#include <string>

namespace velmar::platform {

struct Environment {
  std::optional<std::string> home;
  std::optional<std::string> path;
  std::optional<std::string> tmpdir;
  std::optional<std::string> xdg_data_home;

  // Reads HOME, PATH, TMPDIR and XDG_DATA_HOME of this process.
  static Environment from_process();
};

// HOME when set and not empty, else the current user's home directory from the
// user database; there may be none.
std::optional<std::string> home_folder(const Environment& env);

// TMPDIR when set and not empty, else "/tmp".
std::string temporary_folder(const Environment& env);

}  // namespace velmar::platform
