/*
 * Captures the process's variables, effective user id and primary group in one value, then derives
 * the home folder, user id and temporary folder from it. The derived answers prefer what was
 * captured and fall back to the user database, the process or a fixed path. Database lookups use
 * the reentrant calls, whose strings point into a buffer the caller supplies, so results are
 * copied out before that buffer goes.
 */
#include "native/platform/environment.hpp"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace velmar::platform {

namespace {
std::optional<std::string> read_var(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read once at start-up
  // Unset stays distinct from set but empty; home_folder and temporary_folder treat both as
  // absent.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// A user database entry can be longer than the system suggests (a group
// with many members); the buffer grows up to this size.
constexpr std::size_t kMaxEntryBytes = std::size_t{1} << 20U;

std::size_t first_buffer_size(int name) {
  const long size = sysconf(name);
  // sysconf gives -1 when the system names no size, so that case starts at 16384 bytes.
  return size > 0 ? static_cast<std::size_t>(size) : 16384U;
}

// The primary group of the user `uid` with its name and members.
std::optional<PrimaryGroup> primary_group_of(uid_t uid) {
  std::vector<char> buffer(first_buffer_size(_SC_GETPW_R_SIZE_MAX));
  passwd user{};
  passwd* found_user = nullptr;
  int rc = 0;
  // ERANGE means the entry did not fit, so the call is repeated with twice the room. From 16384
  // bytes, six doublings reach kMaxEntryBytes; a failure at that size ends the loop with rc still
  // ERANGE.
  while ((rc = getpwuid_r(uid, &user, buffer.data(), buffer.size(), &found_user)) == ERANGE &&
         buffer.size() < kMaxEntryBytes) {
    buffer.resize(buffer.size() * 2);
  }
  // An unknown user is no error to getpwuid_r: it returns 0 and leaves found_user null.
  if (rc != 0 || found_user == nullptr || user.pw_name == nullptr) return std::nullopt;
  PrimaryGroup primary;
  // The name must be copied before the group lookup overwrites the buffer; pw_gid is held in the
  // struct itself and stays usable.
  primary.user_name = user.pw_name;
  primary.id = static_cast<std::uint32_t>(user.pw_gid);

  buffer.assign(first_buffer_size(_SC_GETGR_R_SIZE_MAX), '\0');
  group entry{};
  group* found_group = nullptr;
  while ((rc = getgrgid_r(user.pw_gid, &entry, buffer.data(), buffer.size(), &found_group)) == ERANGE &&
         buffer.size() < kMaxEntryBytes) {
    buffer.resize(buffer.size() * 2);
  }
  if (rc != 0 || found_group == nullptr || entry.gr_name == nullptr) return std::nullopt;
  primary.name = entry.gr_name;
  // gr_mem ends with a null pointer.
  for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
    primary.members.emplace_back(*member);
  }
  return primary;
}

}  // namespace

Environment Environment::from_process() {
  Environment env;
  env.home = read_var("HOME");
  env.path = read_var("PATH");
  env.tmpdir = read_var("TMPDIR");
  env.xdg_data_home = read_var("XDG_DATA_HOME");
  env.xdg_config_home = read_var("XDG_CONFIG_HOME");
  env.xdg_data_dirs = read_var("XDG_DATA_DIRS");
  env.pnpm_home = read_var("PNPM_HOME");
  env.fnm_multishell_path = read_var("FNM_MULTISHELL_PATH");
  env.fnm_dir = read_var("FNM_DIR");
  env.asdf_data_dir = read_var("ASDF_DATA_DIR");
  env.mise_data_dir = read_var("MISE_DATA_DIR");
  env.lc_all = read_var("LC_ALL");
  env.lc_messages = read_var("LC_MESSAGES");
  env.lang = read_var("LANG");
  env.user_id = static_cast<std::uint32_t>(::geteuid());
  // Looked up for the same effective id as user_id, so the two describe one user.
  env.primary_group = primary_group_of(::geteuid());
  return env;
}

std::optional<std::string> home_folder(const Environment& env) {
  if (env.home && !env.home->empty()) return env.home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384U);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

std::uint32_t current_user_id(const Environment& env) {
  return env.user_id ? *env.user_id : static_cast<std::uint32_t>(::geteuid());
}

std::string temporary_folder(const Environment& env) {
  if (env.tmpdir && !env.tmpdir->empty()) return *env.tmpdir;
  return "/tmp";
}

}  // namespace velmar::platform
