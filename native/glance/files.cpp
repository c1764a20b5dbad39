/*
 * Resolves a name to a path inside the app's own folder, and passes on a missing data folder as
 * nothing instead of choosing another place.
 */
#include "native/glance/files.hpp"

#include "native/support/path.hpp"

namespace velmar::glance {

std::optional<std::string> data_file(const platform::Environment& env, const platform::PlatformFacts& facts,
                                     std::string_view name) {
  auto data = platform::user_data_folder(facts, platform::home_folder(env), env.xdg_data_home);
  if (!data) return std::nullopt;
  return path::join(path::join(*data, platform::kAppDataFolderName), name);
}

}  // namespace velmar::glance
