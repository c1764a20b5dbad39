// The writers of the tools whose configuration is JSON: Claude Code,
// OpenCode and Pi.

#include "native/toolconfig/json_config.hpp"
#include "native/toolconfig/replace.hpp"
#include "native/toolconfig/writers.hpp"

namespace velmar::toolconfig {

namespace {

// The member `key` of `parent`, created as `empty` when absent. Unset when
// it exists with another type (an array where an object is wanted, a null).
Json* member_of_kind(Json& parent, const std::string& key, const Json& empty) {
  // The pointer leads into the parent's own tree, so edits through it are part of what finish()
  // later writes. A member of another type is left untouched, and the writers turn the nullptr
  // into a failure that names the member.
  auto it = parent.find(key);
  if (it == parent.end()) return &(parent[key] = empty);
  if (it->type() != empty.type()) return nullptr;
  return &*it;
}

Json* object_member(Json& parent, const std::string& key) { return member_of_kind(parent, key, Json::object()); }

// Serialises the root, replaces the file and reports it.
Result<ConfigWrite> finish(const ConfigContext& context, const Json& root, std::string_view serialise_prefix,
                           std::string_view backup_folder, const std::string& target) {
  // The whole text exists before the file is replaced, so a value that cannot be serialised leaves
  // the old file as it was.
  auto text = write_pretty_json(root);
  if (!text) return fail(std::string(serialise_prefix) + text.error());
  auto backup = replace_config_file(context, backup_folder, target, *text);
  if (!backup) return fail(std::move(backup.error()));
  return ConfigWrite{target, std::move(*backup)};
}

// The text at `key` of an object, when it is a string.
std::optional<std::string> string_member(const Json& object, const std::string& key) {
  // Callers may pass a value of any type: read_pi_models hands over provider entries it has not
  // checked.
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The object at `key`, or null when there is none.
const Json* object_at(const Json& object, const std::string& key) {
  // Unlike object_member this creates nothing, so the readers can probe a tree they hold as const.
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_object()) return nullptr;
  return &*it;
}

}  // namespace

// Merges three variables into `env` and keeps the other variables and root members. The origin
// goes in without the "/v1" that the two provider-based writers add.
Result<ConfigWrite> write_claude_settings(const ConfigContext& context, std::string_view relative,
                                          std::string_view api_key) {
  auto target = config_file_path(context, relative);
  if (!target) return fail(target.error());
  auto root = load_json_object(context.fs, *target);
  if (!root) return fail(root.error());

  Json* env = object_member(*root, "env");
  // An absent `env` has just been created as an empty object, so this is reached only when the
  // file holds something else under that name.
  if (env == nullptr) return fail("Claude settings.json 中的 env 不是对象，未进行覆盖");
  (*env)["ANTHROPIC_BASE_URL"] = context.gateway_origin;
  (*env)["ANTHROPIC_AUTH_TOKEN"] = std::string(api_key);
  (*env)["CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"] = "1";

  return finish(context, *root, "生成 Claude 配置失败：", kClaudeBackups, *target);
}

// Works down from the root to provider, options, headers and models, creating what is absent and
// stopping at the first member of the wrong type. Edits stay in memory until finish(), so stopping
// halfway leaves the file unchanged. For model "m1" the default becomes "velmar/m1", with a
// matching entry "m1" under the provider's models.
Result<ConfigWrite> write_opencode_config(const ConfigContext& context, std::string_view relative,
                                          std::string_view api_key, std::string_view model) {
  auto target = config_file_path(context, relative);
  if (!target) return fail(target.error());
  auto root = load_json_object(context.fs, *target);
  if (!root) return fail(root.error());

  // Whatever value is already there stays, whereas the default model on the next line is replaced
  // on each write.
  if (!root->contains("$schema")) (*root)["$schema"] = std::string(kOpenCodeSchema);
  (*root)["model"] = std::string(kProviderId) + "/" + std::string(model);

  Json* providers = object_member(*root, "provider");
  if (providers == nullptr) return fail("OpenCode provider 不是对象，未进行覆盖");
  Json* provider = object_member(*providers, std::string(kProviderId));
  if (provider == nullptr) return fail("OpenCode VELMAR provider 不是对象，未进行覆盖");
  (*provider)["npm"] = "@ai-sdk/openai";
  (*provider)["name"] = std::string(kProviderName);

  Json* options = object_member(*provider, "options");
  if (options == nullptr) return fail("OpenCode VELMAR options 不是对象，未进行覆盖");
  (*options)["baseURL"] = model_api_base(context);
  (*options)["apiKey"] = std::string(api_key);

  Json* headers = object_member(*options, "headers");
  if (headers == nullptr) return fail("OpenCode VELMAR headers 不是对象，未进行覆盖");
  // Stripping must come before the actor header is set, because that header counts as auth-like
  // and would be removed again. It also clears other letter cases of the name, which JSON would
  // treat as separate members.
  strip_auth_headers(*headers);
  (*headers)[std::string(kActorHeader)] = context.actor;

  Json* models = object_member(*provider, "models");
  if (models == nullptr) return fail("OpenCode VELMAR models 不是对象，未进行覆盖");
  // Models from earlier writes stay in the list, and an existing entry for this one keeps its
  // other settings; just its name is set.
  Json* entry = object_member(*models, std::string(model));
  if (entry == nullptr) return fail("OpenCode 目标模型配置不是对象，未进行覆盖");
  (*entry)["name"] = model_display_name(model);

  return finish(context, *root, "生成 OpenCode 配置失败：", kOpenCodeBackups, *target);
}

// Follows the same steps as the OpenCode writer, except that headers sit directly in the provider
// and models form an array, so an entry is found by its `id` rather than by key. The root gets no
// default model.
Result<ConfigWrite> write_pi_models(const ConfigContext& context, std::string_view relative, std::string_view api_key,
                                    std::string_view model) {
  auto target = config_file_path(context, relative);
  if (!target) return fail(target.error());
  auto root = load_json_object(context.fs, *target);
  if (!root) return fail(root.error());

  Json* providers = object_member(*root, "providers");
  if (providers == nullptr) return fail("Pi providers 不是对象，未进行覆盖");
  Json* provider = object_member(*providers, std::string(kProviderId));
  if (provider == nullptr) return fail("Pi VELMAR provider 不是对象，未进行覆盖");
  (*provider)["baseUrl"] = model_api_base(context);
  (*provider)["apiKey"] = std::string(api_key);
  (*provider)["api"] = "openai-responses";

  Json* headers = object_member(*provider, "headers");
  if (headers == nullptr) return fail("Pi VELMAR headers 不是对象，未进行覆盖");
  strip_auth_headers(*headers);
  (*headers)[std::string(kActorHeader)] = context.actor;

  Json* models = member_of_kind(*provider, "models", Json::array());
  if (models == nullptr) return fail("Pi VELMAR models 不是数组，未进行覆盖");
  Json* found = nullptr;
  for (Json& element : *models) {
    // Elements that are not objects are passed over and stay in the array.
    if (!element.is_object()) continue;
    auto id = element.find("id");
    // The type is tested before get_ref, which throws for a value that is not a string. The first
    // match is used; a later element with the same id is not altered.
    if (id != element.end() && id->is_string() && id->get_ref<const std::string&>() == model) {
      found = &element;
      break;
    }
  }
  if (found != nullptr) {
    (*found)["name"] = model_display_name(model);
  } else {
    // Appending happens only when no element was found, so `found` is never used after the array
    // may have moved its elements. The library reads a list of name and value pairs as an object,
    // here one with `id` and `name`.
    models->push_back(Json{{"id", std::string(model)}, {"name", model_display_name(model)}});
  }

  return finish(context, *root, "生成 Pi 配置失败：", kPiBackups, *target);
}

// Claude Code takes its origin and key from its `env` object.
Result<ConfigEndpoint> read_claude_settings(platform::FileSystem& fs, const std::string& path) {
  auto root = load_json_object(fs, path);
  if (!root) return fail(root.error());
  ConfigEndpoint endpoint;
  const Json* env = object_at(*root, "env");
  // A file without an `env` object is no error: the result is an endpoint with both fields unset.
  // Failure is kept for a file that cannot be loaded.
  if (env == nullptr) return endpoint;
  endpoint.base_url = string_member(*env, "ANTHROPIC_BASE_URL");
  endpoint.api_key = string_member(*env, "ANTHROPIC_AUTH_TOKEN");
  // The token wins when both are present, even if it is an empty string, because just its absence
  // or another type leads to the second name.
  if (!endpoint.api_key) endpoint.api_key = string_member(*env, "ANTHROPIC_API_KEY");
  return endpoint;
}

// OpenCode sends its requests to the provider of its default model
// ("provider/model"), with that provider's options.
Result<ConfigEndpoint> read_opencode_config(platform::FileSystem& fs, const std::string& path) {
  auto root = load_json_object(fs, path);
  if (!root) return fail(root.error());
  ConfigEndpoint endpoint;
  auto model = string_member(*root, "model");
  const Json* providers = object_at(*root, "provider");
  if (!model || providers == nullptr) return endpoint;
  // The part before the first slash names the provider: "velmar/a/b" gives "velmar". Without a
  // slash, find returns npos and substr keeps the whole text as the name.
  const Json* provider = object_at(*providers, model->substr(0, model->find('/')));
  const Json* options = provider != nullptr ? object_at(*provider, "options") : nullptr;
  if (options == nullptr) return endpoint;
  // Each field is read on its own, so an endpoint can have a base URL and no key, or the reverse.
  endpoint.base_url = string_member(*options, "baseURL");
  endpoint.api_key = string_member(*options, "apiKey");
  return endpoint;
}

// Pi's models file lists providers; the one this system writes is read, else
// the first whose base URL is set.
Result<ConfigEndpoint> read_pi_models(platform::FileSystem& fs, const std::string& path) {
  auto root = load_json_object(fs, path);
  if (!root) return fail(root.error());
  ConfigEndpoint endpoint;
  const Json* providers = object_at(*root, "providers");
  if (providers == nullptr) return endpoint;
  const Json* provider = object_at(*providers, std::string(kProviderId));
  // Our provider counts only with a `baseUrl` that is a string; otherwise the search starts over
  // and takes the first provider that has one, in the order items() gives.
  if (provider == nullptr || !string_member(*provider, "baseUrl")) {
    provider = nullptr;
    for (const auto& [name, entry] : providers->items()) {
      if (string_member(entry, "baseUrl")) {
        provider = &entry;
        break;
      }
    }
  }
  if (provider == nullptr) return endpoint;
  // URL and key come from the same provider, so a key is never paired with another provider's
  // address.
  endpoint.base_url = string_member(*provider, "baseUrl");
  endpoint.api_key = string_member(*provider, "apiKey");
  return endpoint;
}

}  // namespace velmar::toolconfig
