// Codex's config.toml (also read by the ChatGPT desktop application): the
// default model, the active provider "velmar" and its entry with the
// gateway's base URL, the key as bearer token and the actor header. Edited in
// place through the format-preserving editor, so everything it does not name
// keeps its text, comments and layout.

#include "native/support/i18n.hpp"
#include "native/toolconfig/toml_config.hpp"
#include "native/toolconfig/writer.hpp"

namespace velmar::toolconfig {

namespace {

Result<std::string> render(const ConfigContext& context, const std::optional<std::string>& current,
                           std::string_view api_key, std::string_view model, const TextBound& /*bound*/) {
  TRY_LET(document, parse_toml_config(current));

  constexpr std::string_view kEditFailed = i18n::N_("生成 Codex 配置失败：");
  Edits edits;
  toml::Table root = document.root();
  edits(root.set_string("model", model));
  edits(root.set_string("model_provider", kProviderId));

  // A new `model_providers` gets a header of its own; a new provider takes
  // the form its parent can hold (standard, or inline inside an inline one).
  auto providers = standard_table(root, "model_providers", edits);
  if (edits.error()) return fail(i18n::tr(kEditFailed) + *edits.error());
  if (!providers) return fail(i18n::tr("model_providers 不是 TOML 表，未进行覆盖"));
  auto provider = standard_table(*providers, kProviderId, edits);
  if (edits.error()) return fail(i18n::tr(kEditFailed) + *edits.error());
  if (!provider) return fail(i18n::tr("VELMAR provider 不是 TOML 表，未进行覆盖"));

  edits(provider->set_string("name", kProviderName));
  edits(provider->set_string("base_url", model_api_base(context)));
  edits(provider->set_string("wire_api", "responses"));
  edits(provider->set_boolean("requires_openai_auth", false));
  edits(provider->set_string("experimental_bearer_token", api_key));
  edits(provider->remove("env_key"));
  edits(provider->remove("auth"));

  for (std::string_view name : {std::string_view("http_headers"), std::string_view("env_http_headers")}) {
    const bool actor_table = name == "http_headers";
    if (!actor_table && !provider->contains(name)) continue;
    auto headers = inline_table(*provider, name, edits);
    if (edits.error()) return fail(i18n::tr(kEditFailed) + *edits.error());
    if (!headers) return fail(i18n::tr("provider 请求头不是 TOML 表，未进行覆盖"));
    edits(strip_auth_headers(*headers));
    if (actor_table) edits(headers->set_string(kActorHeader, context.actor));
  }
  if (edits.error()) return fail(i18n::tr(kEditFailed) + *edits.error());
  return document.print();
}

// Codex sends its requests to the provider `model_provider` names, with the
// bearer token of that provider's entry; the profile `profile` chooses may
// name another. Without one it uses its own service.
Result<ConfigEndpoint> read(std::string_view text) {
  TRY_LET(document, parse_toml_config(std::string(text)));
  const toml::Table root = document.root();
  ConfigEndpoint endpoint;
  auto provider_id = string_member(root, "model_provider");
  const auto profile_name = string_member(root, "profile");
  const auto profiles = root.find_table("profiles");
  if (profile_name && profiles) {
    if (auto profile = profiles->find_table(*profile_name)) {
      if (auto chosen = string_member(*profile, "model_provider")) provider_id = std::move(chosen);
    }
  }
  auto providers = root.find_table("model_providers");
  if (!provider_id || !providers) return endpoint;
  auto provider = providers->find_table(*provider_id);
  if (!provider) return endpoint;
  endpoint.base_url = string_member(*provider, "base_url");
  endpoint.api_key = string_member(*provider, "experimental_bearer_token");
  return endpoint;
}

}  // namespace

extern const WriterEntry writer_codex{"codex", "codex", TextFormat::toml, &render, &read};

}  // namespace velmar::toolconfig
