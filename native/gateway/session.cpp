#include "native/gateway/session.hpp"

#include "native/auth/vault.hpp"
#include "native/support/i18n.hpp"
#include "native/support/text.hpp"

namespace velmar::gateway {

namespace {

// Both bounds are inclusive and apply after trimming.
constexpr std::size_t kMinTokenBytes = 32;
constexpr std::size_t kMaxTokenBytes = 8192;

// Forgets a session that the gateway rejected for good, and says so.
Result<Json> forget(platform::SecretStore& store, platform::EventSink& events) {
  TRY(auth::clear_session(store));
  platform::emit(events, kSessionExpiredEvent, SessionExpired{});
  return Json(nullptr);
}

// A non-object, a missing field, a non-string and "" all count as absent, so callers test just one
// case.
std::optional<std::string> non_empty_string(const Json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(name);
  if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

Result<Json> restore_session(VelmarClient& client, platform::SecretStore& store, platform::EventSink& events) {
  TRY_LET(loaded, auth::load_session(store));
  if (!loaded.has_value()) return Json(nullptr);
  const auth::SessionSecret& session = *loaded;

  auto me = client.get("auth/me", session.access_token);
  if (me) return std::move(*me);
  if (me.error().status != 401) return fail(me.error().message);

  // The access token was rejected: one refresh, when there is a refresh token.
  if (!session.refresh_token) return forget(store, events);
  Json body = Json::object();
  body["refresh_token"] = *session.refresh_token;
  auto refreshed = client.post("auth/refresh", body, "");
  if (!refreshed) {
    if (refreshed.error().status == 401) return forget(store, events);
    return fail(refreshed.error().message);
  }
  auto access = non_empty_string(*refreshed, "access_token");
  if (!access) return fail(i18n::tr("刷新响应缺少访问令牌，原会话已保留"));
  auth::SessionSecret renewed{*access, non_empty_string(*refreshed, "refresh_token")};
  if (!renewed.refresh_token) renewed.refresh_token = session.refresh_token;
  TRY(auth::save_session(store, renewed));

  auto again = client.get("auth/me", renewed.access_token);
  if (!again) return fail(again.error().message);
  return std::move(*again);
}

Result<Json> login_with_token(VelmarClient& client, platform::SecretStore& store, std::string_view token) {
  const std::string_view trimmed = text::trim(token);
  // A line break or NUL inside the token could never be sent as one header
  // value; such a text is not a token.
  const bool breaks_header = trimmed.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
  if (trimmed.size() < kMinTokenBytes || trimmed.size() > kMaxTokenBytes || breaks_header) {
    return fail(i18n::tr("Token 格式无效"));
  }
  // The gateway is asked before anything is saved, so a rejected token does not overwrite an
  // existing session.
  auto me = client.get("auth/me", trimmed);
  if (!me) return fail(me.error().message);
  // No refresh token comes with a pasted one, so a later 401 in restore_session clears this
  // session at once.
  if (auto saved = auth::save_session(store, {std::string(trimmed), std::nullopt}); !saved) {
    return fail(saved.error());
  }
  return std::move(*me);
}

Result<Json> exchange_sign_in_code(VelmarClient& client, const Json& body) {
  auto answer = client.post("auth/desktop/token", body, "");
  // Only the text is passed on; the HTTP status is dropped.
  if (!answer) return fail(std::move(answer.error().message));
  return std::move(*answer);
}

}  // namespace velmar::gateway
