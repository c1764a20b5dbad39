#include "native/glance/files.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>

#include "native/support/path.hpp"

namespace velmar::glance {

std::optional<std::string> data_file(const platform::Environment& env, const platform::PlatformFacts& facts,
                                     std::string_view name) {
  auto data = platform::user_data_folder(facts, platform::home_folder(env), env.xdg_data_home);
  if (!data) return std::nullopt;
  return path::join(path::join(*data, platform::kAppDataFolderName), name);
}

std::string unique_stamp() {
  static std::atomic<std::uint64_t> writes{0};
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  std::string stamp = std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  stamp += '-';
  stamp += std::to_string(writes.fetch_add(1));
  return stamp;
}

}  // namespace velmar::glance
