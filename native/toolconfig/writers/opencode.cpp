// OpenCode's opencode.json: the "velmar" provider, its options and the model
// entry, and the default model "velmar/<model>".

#include "native/support/i18n.hpp"
#include "native/toolconfig/json_config.hpp"
#include "native/toolconfig/writer.hpp"

namespace velmar::toolconfig {

namespace {

constexpr std::string_view kSchema = "https://opencode.ai/config.json";

// The edits are made on a local document, so each early return drops them all and the caller gets
// only the error text. The path runs from the provider through its options and headers, then back
// to the provider for its models.
Result<std::string> render(const ConfigContext& context, const std::optional<std::string>& current,
                           std::string_view api_key, std::string_view model, const TextBound& bound) {
  TRY_LET(document, parse_json_document(current));
  Json* root = &document.root;

  // A schema the file already names is kept, whatever its value; the default model below is
  // replaced on each write.
  if (!root->contains("$schema")) (*root)["$schema"] = std::string(kSchema);
  (*root)["model"] = std::string(kProviderId) + "/" + std::string(model);

  Json* providers = object_member(*root, "provider");
  if (providers == nullptr) return fail(i18n::tr("OpenCode provider 不是对象，未进行覆盖"));
  Json* provider = object_member(*providers, std::string(kProviderId));
  if (provider == nullptr) return fail(i18n::tr("OpenCode VELMAR provider 不是对象，未进行覆盖"));
  (*provider)["npm"] = "@ai-sdk/openai";
  (*provider)["name"] = std::string(kProviderName);

  Json* options = object_member(*provider, "options");
  if (options == nullptr) return fail(i18n::tr("OpenCode VELMAR options 不是对象，未进行覆盖"));
  (*options)["baseURL"] = model_api_base(context);
  (*options)["apiKey"] = std::string(api_key);

  Json* headers = object_member(*options, "headers");
  if (headers == nullptr) return fail(i18n::tr("OpenCode VELMAR headers 不是对象，未进行覆盖"));
  // Stripping comes before the actor header is set, so whatever it takes out, the header written
  // next is there in the result.
  strip_auth_headers(*headers);
  (*headers)[std::string(kActorHeader)] = context.actor;

  Json* models = object_member(*provider, "models");
  if (models == nullptr) return fail(i18n::tr("OpenCode VELMAR models 不是对象，未进行覆盖"));
  // The model is the key as it stands, without the provider prefix that the root's `model`
  // carries: for gpt-5.6 the root holds "velmar/gpt-5.6" and the entry is "gpt-5.6".
  Json* entry = object_member(*models, std::string(model));
  if (entry == nullptr) return fail(i18n::tr("OpenCode 目标模型配置不是对象，未进行覆盖"));
  (*entry)["name"] = model_display_name(model);
  return render_json(document, i18n::tr("生成 OpenCode 配置失败："), bound);
}

// OpenCode sends its requests to the provider of its default model
// ("provider/model"), with that provider's options.
Result<ConfigEndpoint> read(std::string_view text) {
  TRY_LET(root, parse_json_object(std::string(text)));
  ConfigEndpoint endpoint;
  auto model = string_member(root, "model");
  const Json* providers = object_at(root, "provider");
  if (!model || providers == nullptr) return endpoint;
  // The provider is what stands before the first slash, so a model name may hold slashes of its
  // own: "velmar/a/b" gives "velmar". Without a slash, find answers npos and the whole string is
  // taken as the provider's name.
  const Json* provider = object_at(*providers, model->substr(0, model->find('/')));
  const Json* options = provider != nullptr ? object_at(*provider, "options") : nullptr;
  if (options == nullptr) return endpoint;
  endpoint.base_url = string_member(*options, "baseURL");
  endpoint.api_key = string_member(*options, "apiKey");
  return endpoint;
}

}  // namespace

// A const at namespace scope is private to its file unless declared extern, and the functions
// above can be reached from outside only through this entry.
extern const WriterEntry writer_opencode{"opencode", "opencode", TextFormat::json, &render, &read};

}  // namespace velmar::toolconfig
