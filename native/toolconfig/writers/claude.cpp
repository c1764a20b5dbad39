// Claude Code's settings.json: the gateway origin, the key and the traffic
// switch in its `env` object (the model is not written).

#include "native/support/i18n.hpp"
#include "native/toolconfig/json_config.hpp"
#include "native/toolconfig/writer.hpp"

namespace velmar::toolconfig {

namespace {

Result<std::string> render(const ConfigContext& context, const std::optional<std::string>& current,
                           std::string_view api_key, std::string_view /*model*/, const TextBound& bound) {
  TRY_LET(document, parse_json_document(current));
  Json* root = &document.root;

  Json* env = object_member(*root, "env");
  if (env == nullptr) return fail(i18n::tr("Claude settings.json 中的 env 不是对象，未进行覆盖"));
  (*env)["ANTHROPIC_BASE_URL"] = context.gateway_origin;
  (*env)["ANTHROPIC_AUTH_TOKEN"] = std::string(api_key);
  (*env)["CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"] = "1";
  return render_json(document, i18n::tr("生成 Claude 配置失败："), bound);
}

// Claude Code takes its origin and key from its `env` object.
Result<ConfigEndpoint> read(std::string_view text) {
  TRY_LET(root, parse_json_object(std::string(text)));
  ConfigEndpoint endpoint;
  const Json* env = object_at(root, "env");
  if (env == nullptr) return endpoint;
  endpoint.base_url = string_member(*env, "ANTHROPIC_BASE_URL");
  endpoint.api_key = string_member(*env, "ANTHROPIC_AUTH_TOKEN");
  if (!endpoint.api_key) endpoint.api_key = string_member(*env, "ANTHROPIC_API_KEY");
  return endpoint;
}

}  // namespace

extern const WriterEntry writer_claude{"claude", "claude", TextFormat::json, &render, &read};

}  // namespace velmar::toolconfig
