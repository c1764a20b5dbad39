#include "native/platform/environment.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace velmar::platform {

namespace {
std::optional<std::string> read_var(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read once at start-up
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}
}  // namespace

Environment Environment::from_process() {
  return Environment{read_var("HOME"), read_var("PATH"), read_var("TMPDIR"), read_var("XDG_DATA_HOME")};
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

std::string temporary_folder(const Environment& env) {
  if (env.tmpdir && !env.tmpdir->empty()) return *env.tmpdir;
  return "/tmp";
}

}  // namespace velmar::platform
