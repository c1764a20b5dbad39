/*
 * Gathers the environment, platform facts and settings into the one ConfigContext the writers
 * share, then derives the user, file paths and gateway texts from it.
 */
#include "native/toolconfig/context.hpp"

#include "native/support/i18n.hpp"
#include "native/support/path.hpp"

namespace velmar::toolconfig {

ConfigContext make_config_context(const platform::Environment& env, const platform::PlatformFacts& facts,
                                  const Settings& settings, platform::FileSystem& fs) {
  // The values follow the declaration order of ConfigContext. `fs` is held by reference, so it
  // must outlive the context.
  return ConfigContext{fs,
                       [] { return std::chrono::system_clock::now(); },
                       platform::home_folder(env),
                       env.xdg_data_home,
                       settings.gateway_origin,
                       settings.actor,
                       facts,
                       platform::current_user_id(env),
                       platform::trusted_user(env).private_group};
}

platform::TrustedUser context_user(const ConfigContext& context) {
  // Only the id is filled in, so current_user_id applies its fallback for an unset one.
  platform::Environment env;
  env.user_id = context.user_id;
  return platform::TrustedUser{platform::current_user_id(env), context.private_group};
}

Result<std::string> config_file_path(const ConfigContext& context, std::string_view relative) {
  // An empty home counts as none.
  if (!context.home || context.home->empty()) return fail(i18n::tr("无法确定用户目录"));
  return path::join(*context.home, relative);
}

std::string model_api_base(const ConfigContext& context) { return context.gateway_origin + "/v1"; }

std::string model_display_name(std::string_view model) { return std::string(model) + " via VELMAR"; }

}  // namespace velmar::toolconfig
