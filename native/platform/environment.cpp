/*
 * Copies the environment variables the program uses into one value, and derives the home folder,
 * temporary folder and user id from such a value. The derived lookups fall back to the system when
 * a field is absent, so a partly filled Environment works too.
 */
#include "native/platform/environment.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace velmar::platform {

namespace {
// Keeps unset (no value) apart from set but empty, and copies the text because later environment
// changes may invalidate the pointer.
std::optional<std::string> read_var(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read once at start-up
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}
}  // namespace

Environment Environment::from_process() {
  Environment env;
  env.home = read_var("HOME");
  env.path = read_var("PATH");
  env.tmpdir = read_var("TMPDIR");
  env.xdg_data_home = read_var("XDG_DATA_HOME");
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
  return env;
}

std::optional<std::string> home_folder(const Environment& env) {
  if (env.home && !env.home->empty()) return env.home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no fixed limit; 16384 bytes are used then.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384U);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry is reported as success with a null result, so both are checked.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  // pw_dir points into the local buffer, so it is copied before returning.
  return std::string(found->pw_dir);
}

std::uint32_t current_user_id(const Environment& env) {
  // Tests for presence, not for a non-zero value, because 0 is root's valid id.
  return env.user_id ? *env.user_id : static_cast<std::uint32_t>(::geteuid());
}

std::string temporary_folder(const Environment& env) {
  // Returned as it is set, including any trailing slash.
  if (env.tmpdir && !env.tmpdir->empty()) return *env.tmpdir;
  return "/tmp";
}

}  // namespace velmar::platform
