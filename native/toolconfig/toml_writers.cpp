// The writers of the tools whose configuration is TOML: Codex (also used for
// the ChatGPT desktop application) and Grok. Both edit the file in place
// through the format-preserving editor, so everything they do not name keeps
// its text, comments and layout.

#include <optional>

#include "native/toml/toml.hpp"
#include "native/toolconfig/replace.hpp"
#include "native/toolconfig/toml_config.hpp"
#include "native/toolconfig/writers.hpp"

namespace velmar::toolconfig {

namespace {

// Keeps the text of the first edit that failed; the writer then discards the
// document and reports it with its own prefix. An edit fails only for text
// the editor cannot write (a key or value that is not UTF-8).
class Edits {
 public:
  void operator()(const toml::Status& status) {
    if (!error_ && !status) error_ = status.error();
  }
  void operator()(const Status& status) {
    if (!error_ && !status) error_ = status.error();
  }
  [[nodiscard]] const std::optional<std::string>& error() const { return error_; }

 private:
  std::optional<std::string> error_;
};

// The table under `key`, created by `create` when absent. Unset when the key
// holds something else than a table (or the creation failed, see `edits`).
template <class Create>
std::optional<toml::Table> table_member(toml::Table parent, std::string_view key, Edits& edits, Create create) {
  if (parent.contains(key)) return parent.find_table(key);
  auto created = create(parent, key);
  if (!created) {
    edits(toml::Status::failure(created.error()));
    return std::nullopt;
  }
  return *created;
}

std::optional<toml::Table> standard_table(toml::Table parent, std::string_view key, Edits& edits) {
  return table_member(parent, key, edits, [](toml::Table p, std::string_view k) { return p.ensure_table(k); });
}

std::optional<toml::Table> inline_table(toml::Table parent, std::string_view key, Edits& edits) {
  return table_member(parent, key, edits, [](toml::Table p, std::string_view k) { return p.ensure_inline_table(k); });
}

Result<ConfigWrite> finish(const ConfigContext& context, const toml::Document& document, std::string_view backup_folder,
                           const std::string& target) {
  auto backup = replace_config_file(context, backup_folder, target, document.print());
  if (!backup) return fail(std::move(backup.error()));
  return ConfigWrite{target, std::move(*backup)};
}

// The text under `key`, when it is a string.
std::optional<std::string> string_member(const toml::Table& table, std::string_view key) {
  auto node = table.get(key);
  if (!node || node->kind() != toml::Kind::string) return std::nullopt;
  return std::string(node->as_string());
}

}  // namespace

Result<ConfigWrite> write_codex_config(const ConfigContext& context, std::string_view relative,
                                       std::string_view api_key, std::string_view model) {
  auto target = config_file_path(context, relative);
  if (!target) return fail(target.error());
  auto document = load_toml_document(context.fs, *target);
  if (!document) return fail(document.error());

  constexpr std::string_view kEditFailed = "生成 Codex 配置失败：";
  Edits edits;
  toml::Table root = document->root();
  edits(root.set_string("model", model));
  edits(root.set_string("model_provider", kProviderId));

  // A new `model_providers` gets a header of its own; a new provider takes
  // the form its parent can hold (standard, or inline inside an inline one).
  auto providers = standard_table(root, "model_providers", edits);
  if (edits.error()) return fail(std::string(kEditFailed) + *edits.error());
  if (!providers) return fail("model_providers 不是 TOML 表，未进行覆盖");
  auto provider = standard_table(*providers, kProviderId, edits);
  if (edits.error()) return fail(std::string(kEditFailed) + *edits.error());
  if (!provider) return fail("VELMAR provider 不是 TOML 表，未进行覆盖");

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
    if (edits.error()) return fail(std::string(kEditFailed) + *edits.error());
    if (!headers) return fail("provider 请求头不是 TOML 表，未进行覆盖");
    edits(strip_auth_headers(*headers));
    if (actor_table) edits(headers->set_string(kActorHeader, context.actor));
  }
  if (edits.error()) return fail(std::string(kEditFailed) + *edits.error());

  return finish(context, *document, kCodexBackups, *target);
}

Result<ConfigWrite> write_grok_config(const ConfigContext& context, std::string_view relative, std::string_view api_key,
                                      std::string_view model) {
  auto target = config_file_path(context, relative);
  if (!target) return fail(target.error());
  auto document = load_toml_document(context.fs, *target);
  if (!document) return fail(document.error());

  constexpr std::string_view kEditFailed = "生成 Grok 配置失败：";
  Edits edits;
  toml::Table root = document->root();
  // Each step into an existing table of any form, a missing one created
  // inline; a step that holds a value cannot take keys below it.
  auto step = [&](toml::Table parent, std::string_view key) -> Result<toml::Table> {
    auto table = inline_table(parent, key, edits);
    if (edits.error()) return fail(std::string(kEditFailed) + *edits.error());
    if (!table) return fail("Grok 配置中的 " + std::string(key) + " 不是 TOML 表，未进行覆盖");
    return *table;
  };

  auto endpoints = step(root, "endpoints");
  if (!endpoints) return fail(endpoints.error());
  edits(endpoints->set_string("models_base_url", model_api_base(context)));

  auto auth = step(root, "auth");
  if (!auth) return fail(auth.error());
  edits(auth->set_string("preferred_method", "api_key"));

  auto models = step(root, "models");
  if (!models) return fail(models.error());
  edits(models->set_string("default", model));
  edits(models->set_string("web_search", model));

  auto entries = step(root, "model");
  if (!entries) return fail(entries.error());
  auto entry = inline_table(*entries, model, edits);
  if (edits.error()) return fail(std::string(kEditFailed) + *edits.error());
  if (!entry) return fail("Grok 目标模型配置不是 TOML 表，未进行覆盖");
  edits(entry->set_string("model", model));
  edits(entry->set_string("name", model_display_name(model)));
  edits(entry->set_string("base_url", model_api_base(context)));
  edits(entry->set_string("api_key", api_key));
  edits(entry->set_string("api_backend", "responses"));
  if (edits.error()) return fail(std::string(kEditFailed) + *edits.error());

  return finish(context, *document, kGrokBackups, *target);
}

// Codex sends its requests to the provider `model_provider` names, with the
// bearer token of that provider's entry; the profile `profile` chooses may
// name another. Without one it uses its own service.
Result<ConfigEndpoint> read_codex_config(platform::FileSystem& fs, const std::string& path) {
  auto document = load_toml_document(fs, path);
  if (!document) return fail(document.error());
  const toml::Table root = document->root();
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

// Grok sends its requests to the default model's entry (its base URL and
// key); an entry without a base URL uses the model list endpoint's.
Result<ConfigEndpoint> read_grok_config(platform::FileSystem& fs, const std::string& path) {
  auto document = load_toml_document(fs, path);
  if (!document) return fail(document.error());
  const toml::Table root = document->root();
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

}  // namespace velmar::toolconfig
