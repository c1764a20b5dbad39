#include "native/auth/vault.hpp"

#include "native/support/json.hpp"
#include "native/support/text.hpp"

namespace velmar::auth {

namespace {

Result<SessionSecret> parse_secret(const std::string& text) {
  const Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return fail("本机会话格式无效：not a JSON value");
  const Json* access = nullptr;
  const Json* refresh = nullptr;
  if (value.is_object()) {
    if (auto it = value.find("access_token"); it != value.end()) access = &*it;
    if (auto it = value.find("refresh_token"); it != value.end()) refresh = &*it;
  } else if (value.is_array() && value.size() == 2) {
    access = &value[0];
    refresh = &value[1];
  }
  if (access == nullptr || !access->is_string()) return fail("本机会话格式无效：missing access_token");
  SessionSecret secret{access->get<std::string>(), std::nullopt};
  if (refresh != nullptr && !refresh->is_null()) {
    if (!refresh->is_string()) return fail("本机会话格式无效：refresh_token is not a string");
    secret.refresh_token = refresh->get<std::string>();
  }
  return secret;
}

}  // namespace

Result<std::optional<SessionSecret>> load_session(platform::SecretStore& store) {
  auto data = store.read();
  if (!data) return fail("读取会话失败：" + data.error());
  if (!data->has_value()) return std::optional<SessionSecret>{};
  if (!text::is_valid_utf8(**data)) return fail("系统凭据不是有效 UTF-8：invalid byte sequence");
  auto secret = parse_secret(**data);
  if (!secret) return fail(secret.error());
  return std::optional<SessionSecret>{std::move(*secret)};
}

Status save_session(platform::SecretStore& store, const SessionSecret& secret) {
  OrderedJson record = OrderedJson::object();
  record["access_token"] = secret.access_token;
  if (secret.refresh_token) record["refresh_token"] = *secret.refresh_token;
  auto written = store.write(record.dump());
  if (!written) return fail("保存会话失败：" + written.error());
  return {};
}

Status clear_session(platform::SecretStore& store) {
  auto removed = store.remove();
  if (!removed) return fail("清除会话失败：" + removed.error());
  return {};
}

}  // namespace velmar::auth
