#pragma once
// What every configuration writer works with: the file-system steps, the
// clock for file-name stamps, the home and application data locations and
// the two settings written into the tools' files.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "native/platform/environment.hpp"
#include "native/platform/file_system.hpp"
#include "native/platform/platform_facts.hpp"
#include "native/platform/trusted_path.hpp"
#include "native/support/result.hpp"
#include "native/support/settings.hpp"

namespace velmar::toolconfig {

using Clock = std::function<std::chrono::system_clock::time_point()>;

struct ConfigContext {
  platform::FileSystem& fs;
  Clock clock;
  // The user's home directory; unset when it cannot be determined.
  std::optional<std::string> home;
  // XDG_DATA_HOME as the environment holds it (used only when absolute).
  std::optional<std::string> xdg_data_home;
  std::string gateway_origin;
  std::string actor;
  // The platform's rule for the application data folder (the backups).
  platform::PlatformFacts facts;
  // The user the folders written into must belong to (or root); unset: the
  // user this process acts as.
  std::optional<std::uint32_t> user_id{};
  // That user's private group (see platform::trusted_user), whose write
  // permission is the user's own.
  std::optional<std::uint32_t> private_group{};
};

// The most a configuration text that a writer makes may hold, and the full
// error text of a longer one.
struct TextBound {
  std::size_t max_bytes = 0;
  std::string refusal;
};

// The context's user (its id, else this process's effective one) and the
// user's private group.
platform::TrustedUser context_user(const ConfigContext& context);

// A context for one command: the home directory looked up now, the real
// wall clock, the environment's user.
ConfigContext make_config_context(const platform::Environment& env, const platform::PlatformFacts& facts,
                                  const Settings& settings, platform::FileSystem& fs);

// A tool's configuration file: `relative` below the home folder. Fails with
// "无法确定用户目录" when there is no home folder.
Result<std::string> config_file_path(const ConfigContext& context, std::string_view relative);

// The gateway origin followed by "/v1": the base URL of every OpenAI-style
// provider entry.
std::string model_api_base(const ConfigContext& context);

// The model id followed by " via VELMAR".
std::string model_display_name(std::string_view model);

inline constexpr std::string_view kProviderId = "velmar";
inline constexpr std::string_view kProviderName = "VELMAR";
inline constexpr std::string_view kActorHeader = "x-openai-actor-authorization";

}  // namespace velmar::toolconfig
