// Pi's models.json: the "velmar" provider and the model in its list.

#include "native/support/i18n.hpp"
#include "native/toolconfig/json_config.hpp"
#include "native/toolconfig/writer.hpp"

namespace velmar::toolconfig {

namespace {

Result<std::string> render(const ConfigContext& context, const std::optional<std::string>& current,
                           std::string_view api_key, std::string_view model, const TextBound& bound) {
  TRY_LET(document, parse_json_document(current));
  Json* root = &document.root;

  Json* providers = object_member(*root, "providers");
  if (providers == nullptr) return fail(i18n::tr("Pi providers 不是对象，未进行覆盖"));
  Json* provider = object_member(*providers, std::string(kProviderId));
  if (provider == nullptr) return fail(i18n::tr("Pi VELMAR provider 不是对象，未进行覆盖"));
  (*provider)["baseUrl"] = model_api_base(context);
  (*provider)["apiKey"] = std::string(api_key);
  (*provider)["api"] = "openai-responses";

  Json* headers = object_member(*provider, "headers");
  if (headers == nullptr) return fail(i18n::tr("Pi VELMAR headers 不是对象，未进行覆盖"));
  strip_auth_headers(*headers);
  (*headers)[std::string(kActorHeader)] = context.actor;

  // The models are an array here, not an object keyed by name, so the entry has to be searched for
  // by its `id`.
  Json* models = member_of_kind(*provider, "models", Json::array());
  if (models == nullptr) return fail(i18n::tr("Pi VELMAR models 不是数组，未进行覆盖"));
  Json* found = nullptr;
  // Elements that are not objects, or whose `id` is missing or no string, are passed over and stay
  // in the list untouched. The is_string test must come before get_ref, which throws on a value of
  // another type. The first exact match ends the search.
  for (Json& element : *models) {
    if (!element.is_object()) continue;
    auto id = element.find("id");
    if (id != element.end() && id->is_string() && id->get_ref<const std::string&>() == model) {
      found = &element;
      break;
    }
  }
  // A listed model keeps its other members and gets only a new name. This also keeps repeated
  // writes from adding duplicates: the first write of gpt-5.6 appends it, the second finds it by
  // its `id`.
  if (found != nullptr) {
    (*found)["name"] = model_display_name(model);
  } else {
    models->push_back(Json{{"id", std::string(model)}, {"name", model_display_name(model)}});
  }
  return render_json(document, i18n::tr("生成 Pi 配置失败："), bound);
}

// Pi's models file lists providers; the one this system writes is read, else
// the first whose base URL is set.
Result<ConfigEndpoint> read(std::string_view text) {
  TRY_LET(root, parse_json_object(std::string(text)));
  ConfigEndpoint endpoint;
  const Json* providers = object_at(root, "providers");
  if (providers == nullptr) return endpoint;
  const Json* provider = object_at(*providers, std::string(kProviderId));
  // An entry of ours without a base URL counts as no entry. The pointer is cleared before the
  // search, so that when no provider has a base URL the answer is empty, not a key without an
  // address.
  if (provider == nullptr || !string_member(*provider, "baseUrl")) {
    provider = nullptr;
    for (const auto& [name, entry] : providers->items()) {
      if (string_member(entry, "baseUrl")) {
        // `entry` refers to the value inside `root`, not to a copy, so the pointer stays good
        // after the loop.
        provider = &entry;
        break;
      }
    }
  }
  if (provider == nullptr) return endpoint;
  endpoint.base_url = string_member(*provider, "baseUrl");
  endpoint.api_key = string_member(*provider, "apiKey");
  return endpoint;
}

}  // namespace

extern const WriterEntry writer_pi{"pi", "pi", TextFormat::json, &render, &read};

}  // namespace velmar::toolconfig
