// Grok's config.toml: the model list endpoint, API-key authentication, the
// default and web-search model, and the model's own entry. Edited in place
// through the format-preserving editor.

#include "native/support/i18n.hpp"
#include "native/toolconfig/toml_config.hpp"
#include "native/toolconfig/writer.hpp"

namespace velmar::toolconfig {

namespace {

Result<std::string> render(const ConfigContext& context, const std::optional<std::string>& current,
                           std::string_view api_key, std::string_view model, const TextBound& /*bound*/) {
  TRY_LET(document, parse_toml_config(current));

  constexpr std::string_view kEditFailed = i18n::N_("生成 Grok 配置失败：");
  Edits edits;
  toml::Table root = document.root();
  // Each step into an existing table of any form, a missing one created
  // inline; a step that holds a value cannot take keys below it.
  auto step = [&](toml::Table parent, std::string_view key) -> Result<toml::Table> {
    auto table = inline_table(parent, key, edits);
    if (edits.error()) return fail(i18n::tr(kEditFailed) + *edits.error());
    if (!table) return fail(i18n::tr("Grok 配置中的 ") + std::string(key) + i18n::tr(" 不是 TOML 表，未进行覆盖"));
    return *table;
  };

  TRY_LET(endpoints, step(root, "endpoints"));
  edits(endpoints.set_string("models_base_url", model_api_base(context)));

  TRY_LET(auth, step(root, "auth"));
  edits(auth.set_string("preferred_method", "api_key"));

  TRY_LET(models, step(root, "models"));
  edits(models.set_string("default", model));
  edits(models.set_string("web_search", model));

  TRY_LET(entries, step(root, "model"));
  auto entry = inline_table(entries, model, edits);
  if (edits.error()) return fail(i18n::tr(kEditFailed) + *edits.error());
  if (!entry) return fail(i18n::tr("Grok 目标模型配置不是 TOML 表，未进行覆盖"));
  edits(entry->set_string("model", model));
  edits(entry->set_string("name", model_display_name(model)));
  edits(entry->set_string("base_url", model_api_base(context)));
  edits(entry->set_string("api_key", api_key));
  edits(entry->set_string("api_backend", "responses"));
  if (edits.error()) return fail(i18n::tr(kEditFailed) + *edits.error());
  return document.print();
}

// Grok sends its requests to the default model's entry (its base URL and
// key); an entry without a base URL uses the model list endpoint's.
Result<ConfigEndpoint> read(std::string_view text) {
  TRY_LET(document, parse_toml_config(std::string(text)));
  const toml::Table root = document.root();
  ConfigEndpoint endpoint;
  if (auto endpoints = root.find_table("endpoints")) endpoint.base_url = string_member(*endpoints, "models_base_url");
  auto models = root.find_table("models");
  auto entries = root.find_table("model");
  std::optional<std::string> chosen = models ? string_member(*models, "default") : std::nullopt;
  if (!chosen || !entries) return endpoint;
  auto entry = entries->find_table(*chosen);
  if (!entry) return endpoint;
  if (auto base = string_member(*entry, "base_url")) endpoint.base_url = std::move(base);
  endpoint.api_key = string_member(*entry, "api_key");
  return endpoint;
}

}  // namespace

extern const WriterEntry writer_grok{"grok", "grok", TextFormat::toml, &render, &read};

}  // namespace velmar::toolconfig
