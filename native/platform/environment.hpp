#pragma once
// The process environment as the system sees it: the variables it reads,
// captured once at start-up by the host (Environment::from_process) and passed
// down so that library code never calls getenv, and the home and temporary
// folders derived from them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmar::platform {

// The user's primary group as the user database has it (getpwuid, getgrgid):
// what tells whether it is the user's private group (see trusted_user in
// trusted_path.hpp).
struct PrimaryGroup {
  std::string user_name;  // the user's login name
  std::uint32_t id = 0;
  std::string name;
  // The users listed as its members (a user whose primary group it is need
  // not be listed).
  std::vector<std::string> members;
};

struct Environment {
  std::optional<std::string> home;
  std::optional<std::string> path;
  std::optional<std::string> tmpdir;
  std::optional<std::string> xdg_data_home;
  // The system's data folders, ":"-separated (where desktop entries are).
  std::optional<std::string> xdg_data_dirs{};
  // Where the per-user version managers keep their tools (searched for the
  // tools besides PATH): PNPM_HOME, FNM_MULTISHELL_PATH, FNM_DIR,
  // ASDF_DATA_DIR and MISE_DATA_DIR.
  std::optional<std::string> pnpm_home{};
  std::optional<std::string> fnm_multishell_path{};
  std::optional<std::string> fnm_dir{};
  std::optional<std::string> asdf_data_dir{};
  std::optional<std::string> mise_data_dir{};
  // The locale variables the language follows: LC_ALL, LC_MESSAGES, LANG.
  std::optional<std::string> lc_all{};
  std::optional<std::string> lc_messages{};
  std::optional<std::string> lang{};
  // The user this process acts as (its effective user id); folders and files
  // it trusts belong to this user or to root.
  std::optional<std::uint32_t> user_id{};
  // That user's primary group; unset when the user database does not know
  // the user or the group.
  std::optional<PrimaryGroup> primary_group{};
  // The user's configuration folder (XDG_CONFIG_HOME), where the desktop
  // finds what starts at login.
  std::optional<std::string> xdg_config_home{};

  // Reads the variables above, the user id and its primary group, from this
  // process.
  static Environment from_process();
};

// HOME when set and not empty, else the current user's home directory from the
// user database; there may be none.
std::optional<std::string> home_folder(const Environment& env);

// The user id of the environment, else this process's effective one.
std::uint32_t current_user_id(const Environment& env);

// TMPDIR when set and not empty, else "/tmp".
std::string temporary_folder(const Environment& env);

}  // namespace velmar::platform
