/*
 * Carries a browser sign-in from random values to a stored session. start_browser_login makes a
 * state and a verifier, puts them in the single pending slot of NativeAuthState and opens a page
 * address that holds the state and the verifier's hash. run_callback later matches the returned
 * state against that slot, empties it, trades the code plus the verifier for tokens, saves them
 * and emits the completion event. The link, reopen and cancel functions work on the same slot in
 * between. Access to the slot goes through with_lock, while the launcher and the exchange are
 * called outside it.
 */
#include "native/auth/browser_login.hpp"

#include <openssl/sha.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <string_view>

#include "native/auth/vault.hpp"
#include "native/support/error_text.hpp"
#include "native/support/i18n.hpp"
#include "native/support/text.hpp"
#include "native/support/url.hpp"

namespace velmar::auth {

NativeAuthState::NativeAuthState(MonotonicClock clock, RandomSource random)
    : clock_(std::move(clock)), random_(std::move(random)) {}

Status NativeAuthState::system_random(std::span<unsigned char> buffer) {
  // getentropy gives at most 256 bytes per call.
  for (std::size_t done = 0; done < buffer.size();) {
    // A 600-byte buffer is filled in steps of 256, 256 and 88. If a later step fails, the earlier
    // bytes stay written, so a caller must drop the whole buffer on error.
    const std::size_t n = std::min<std::size_t>(256, buffer.size() - done);
    if (::getentropy(buffer.data() + done, n) != 0) return fail(error_text(errno));
    done += n;
  }
  return {};
}

std::string base64url(std::span<const unsigned char> bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // The exact unpadded length, rounded up: 32 bytes give (128 + 2) / 3 = 43, one byte gives 2 and
  // two bytes give 3.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  // Adding to i instead of subtracting from size() keeps the unsigned test from wrapping on inputs
  // shorter than three bytes. For 32 bytes the loop runs ten times and leaves two bytes, which
  // become the last three characters.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (unsigned{bytes[i]} << 16U) | (unsigned{bytes[i + 1]} << 8U) | bytes[i + 2];
    out += kAlphabet[(v >> 18U) & 63U];
    out += kAlphabet[(v >> 12U) & 63U];
    out += kAlphabet[(v >> 6U) & 63U];
    out += kAlphabet[v & 63U];
  }
  if (i + 1 == bytes.size()) {
    const unsigned v = unsigned{bytes[i]} << 16U;
    out += kAlphabet[(v >> 18U) & 63U];
    out += kAlphabet[(v >> 12U) & 63U];
  } else if (i + 2 == bytes.size()) {
    const unsigned v = (unsigned{bytes[i]} << 16U) | (unsigned{bytes[i + 1]} << 8U);
    out += kAlphabet[(v >> 18U) & 63U];
    out += kAlphabet[(v >> 12U) & 63U];
    out += kAlphabet[(v >> 6U) & 63U];
  }
  return out;
}

Result<std::string> random_token(const NativeAuthState& auth) {
  std::array<unsigned char, 32> bytes{};
  if (auto filled = auth.fill_random(bytes); !filled) return fail(i18n::tr("无法生成登录随机数：") + filled.error());
  return base64url(bytes);
}

std::string code_challenge(std::string_view verifier) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());  // NOLINT
  return base64url(digest);
}

Result<std::string> authorization_url(std::string_view gateway_origin, std::string_view state,
                                      std::string_view challenge) {
  std::string page = std::string(gateway_origin) + "/oauth/authorize";
  // The address is sent as written, so it must not lean on the reader's
  // forgiveness for spaces, tabs or line breaks.
  const bool clean = std::none_of(page.begin(), page.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
  });
  // Parsing serves to validate the page and to learn whether it has a query. The output is built
  // from the page text itself, so the configured spelling is kept.
  auto parsed = url::parse(page);
  if (!clean || !parsed) return fail(i18n::tr("授权地址配置无效"));
  // The parameters go after the existing query (if any), before a fragment.
  const std::size_t hash = page.find('#');
  std::string out = page.substr(0, hash);
  // A query can only come from the configured origin. Without one a "?" is needed; an empty one
  // already ends in "?" and needs nothing; a filled one needs "&" before client_id.
  if (!parsed->query) {
    out += '?';
  } else if (!parsed->query->empty()) {
    out += '&';
  }
  const std::pair<std::string_view, std::string_view> params[] = {
      {"client_id", kClientId}, {"redirect_uri", kRedirectUri}, {"response_type", "code"},        {"scope", kScope},
      {"state", state},         {"code_challenge", challenge},  {"code_challenge_method", "S256"}};
  bool first = true;
  for (const auto& [name, value] : params) {
    if (!first) out += '&';
    first = false;
    out += url::form_encode(name);
    out += '=';
    out += url::form_encode(value);
  }
  if (hash != std::string::npos) out += page.substr(hash);
  return out;
}

Result<BrowserSignIn> start_browser_login(NativeAuthState& auth, std::string_view gateway_origin,
                                          platform::Launcher& launcher) {
  TRY_LET(busy, auth.with_lock([](std::optional<PendingLogin>& pending) { return pending.has_value(); }));
  if (busy) return fail(i18n::tr("已有浏览器登录正在进行"));

  // The verifier and the state are drawn separately, because the state travels in the address
  // while the verifier must stay in the process until the exchange.
  TRY_LET(verifier, random_token(auth));
  TRY_LET(state, random_token(auth));
  TRY_LET(address, authorization_url(gateway_origin, state, code_challenge(verifier)));

  // The state and address are copied in, since both locals are still needed after login is moved
  // into the slot.
  PendingLogin login{state, verifier, auth.now() + kLoginLifetime, address};
  // The slot is filled before the browser opens, so that a callback arriving at once finds its
  // state. In the reverse order run_callback would drop it silently.
  TRY(auth.with_lock([&login](std::optional<PendingLogin>& pending) { pending = std::move(login); }));

  // A failed launch empties the slot again; otherwise the next start would be refused as already
  // in progress.
  if (auto opened = launcher.open_url(address); !opened) {
    (void)auth.with_lock([](std::optional<PendingLogin>& pending) { pending.reset(); });
    return fail(i18n::tr("无法打开系统浏览器：") + opened.error());
  }
  return BrowserSignIn{state};
}

Status cancel_browser_login(NativeAuthState& auth) {
  // Resetting an empty slot does nothing, so cancelling with no sign-in pending succeeds too. The
  // only failure is the one with_lock reports.
  return auth.with_lock([](std::optional<PendingLogin>& pending) { pending.reset(); });
}

Result<std::optional<std::string>> browser_login_link(NativeAuthState& auth) {
  return auth.with_lock([&auth](std::optional<PendingLogin>& pending) -> std::optional<std::string> {
    // The deadline itself counts as expired, as in reopen_browser_login and run_callback. An
    // expired entry is only hidden here, not removed.
    if (!pending || auth.now() >= pending->expires_at) return std::nullopt;
    return pending->address;
  });
}

Status reopen_browser_login(NativeAuthState& auth, platform::Launcher& launcher) {
  enum class Found : unsigned char { none, expired, waiting };
  std::string address;
  // The address is copied out under the lock, because the entry may be taken or cancelled as soon
  // as the lock is released.
  TRY_LET(found, auth.with_lock([&](std::optional<PendingLogin>& pending) {
    if (!pending) return Found::none;
    if (auth.now() >= pending->expires_at) return Found::expired;
    address = pending->address;
    return Found::waiting;
  }));
  if (found == Found::none) return fail(i18n::tr("没有等待中的浏览器登录"));
  if (found == Found::expired) return fail(i18n::tr("浏览器登录已过期，请重新发起"));
  // The lock is not held while the browser is asked.
  if (auto opened = launcher.open_url(address); !opened) return fail(i18n::tr("无法打开系统浏览器：") + opened.error());
  return {};
}

bool is_callback_url(std::string_view text) {
  auto parsed = url::parse(text);
  // The host is optional in a parsed URL, so its presence is tested before it is read. The query
  // plays no part here; run_callback judges it.
  return parsed && parsed->scheme == "zanthor" && parsed->host && *parsed->host == "oauth" &&
         parsed->path == "/callback";
}

namespace {

// Equal length and bytes, compared without an early exit.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences are gathered with OR, so the loop takes as many steps for a mismatch in the first
  // byte as for one in the last.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

bool valid_code(std::string_view code) {
  // The same shape base64url gives 32 bytes: 43 characters from its alphabet, without padding.
  if (code.size() != 43) return false;
  for (char c : code) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// What an "error" of the callback tells the user, after "浏览器登录未完成：":
// a sentence for each error code of the authorisation endpoint (RFC 6749,
// section 4.1.2.1); any other value quoted, cut short, in parentheses; an
// empty one nothing.
std::string callback_error_text(std::string_view code) {
  struct Known {
    std::string_view code;
    std::string_view sentence;
  };
  static constexpr std::array<Known, 7> kKnown{{
      {"invalid_request", i18n::N_("登录请求无效")},
      {"unauthorized_client", i18n::N_("此应用未获准以这种方式登录")},
      {"access_denied", i18n::N_("你在浏览器中拒绝了登录")},
      {"unsupported_response_type", i18n::N_("登录服务不支持此登录方式")},
      {"invalid_scope", i18n::N_("请求的访问范围无效")},
      {"server_error", i18n::N_("登录服务出错")},
      {"temporarily_unavailable", i18n::N_("登录服务暂时不可用，请稍后再试")},
  }};
  // Enough to recognise a code; a long value does not become a long message.
  constexpr std::size_t kMaxQuotedScalars = 40;
  std::string text = i18n::tr("浏览器登录未完成：");
  if (code.empty()) return text;
  for (const Known& known : kKnown) {
    // The table holds untranslated sentences; translation happens here, at the time of use.
    if (code == known.code) return text + i18n::tr(known.sentence);
  }
  return text + i18n::tr("（") + text::quotable(code, kMaxQuotedScalars) + i18n::tr("）");
}

std::vector<std::string> values_of(const std::vector<std::pair<std::string, std::string>>& pairs,
                                   std::string_view name) {
  // Every match is returned, not just the first, so callers can refuse a repeated parameter by
  // checking for a size of exactly one.
  std::vector<std::string> values;
  for (const auto& [key, value] : pairs) {
    if (key == name) values.push_back(value);
  }
  return values;
}

}  // namespace

bool run_callback(std::string_view callback, NativeAuthState& auth, const TokenExchange& exchange,
                  platform::SecretStore& secrets, platform::EventSink& events) {
  auto failure = [&events](const std::string& text) {
    platform::emit(events, kCompletedEvent, SignInCompleted{false, nullptr, text});
  };
  auto parsed = url::parse(callback);
  // An unparsable callback and one without a query are both decoded as an empty string, so they go
  // on to the state count below instead of needing a branch of their own.
  const auto pairs = url::form_decode(parsed && parsed->query ? *parsed->query : std::string());

  const auto states = values_of(pairs, "state");
  if (states.size() != 1) {
    failure(i18n::tr("登录回调 state 无效，已拒绝本次登录"));
    return false;
  }

  enum class Outcome { silent, expired, taken };
  PendingLogin login;
  auto outcome = auth.with_lock([&](std::optional<PendingLogin>& pending) {
    // A callback with a foreign or outdated state changes nothing and emits no event, so it can't
    // end the sign-in that is really waiting.
    if (!pending || !same_secret(pending->state, states.front())) return Outcome::silent;
    if (auth.now() >= pending->expires_at) {
      pending.reset();
      return Outcome::expired;
    }
    // Matching and taking happen under one lock, which makes a state usable once: a second
    // callback with the same state finds the slot empty and ends silently.
    login = std::move(*pending);
    pending.reset();
    return Outcome::taken;
  });
  if (!outcome) {
    failure(outcome.error());
    return false;
  }
  if (*outcome == Outcome::silent) return false;
  if (*outcome == Outcome::expired) {
    failure(i18n::tr("浏览器登录已过期，请重新发起"));
    return false;
  }

  // Looked at only after the state has matched, so an error with another state can't report a
  // failure. The slot is already empty by now, so from here on a failure means starting again.
  for (const auto& [key, value] : pairs) {
    if (key == "error") {
      failure(callback_error_text(value));
      return false;
    }
  }
  const auto codes = values_of(pairs, "code");
  if (codes.size() != 1 || !valid_code(codes.front())) {
    failure(i18n::tr("登录回调授权码无效，请重新发起"));
    return false;
  }

  // The redirect_uri repeats the one sent in authorization_url, and the verifier is the one whose
  // SHA-256 went out as the challenge; the server checks the code against both.
  Json body = {{"client_id", kClientId},
               {"code", codes.front()},
               {"code_verifier", login.code_verifier},
               {"grant_type", "authorization_code"},
               {"redirect_uri", kRedirectUri}};
  auto response = exchange(body);
  if (!response) {
    failure(response.error());
    return false;
  }
  const Json& data = *response;
  // The order matters: operator[] on a const Json needs an object that has the key, so both are
  // tested before the value is read.
  if (!data.is_object() || !data.contains("access_token") || !data["access_token"].is_string()) {
    failure(i18n::tr("登录交换响应缺少访问令牌"));
    return false;
  }
  SessionSecret secret;
  secret.access_token = data["access_token"].get<std::string>();
  // The refresh token is optional: a missing or non-string one is left out and the sign-in still
  // succeeds.
  if (auto it = data.find("refresh_token"); it != data.end() && it->is_string())
    secret.refresh_token = it->get<std::string>();
  // Saving comes before the success event, so a listener told of success can count on the session
  // having been written.
  if (auto saved = save_session(secrets, secret); !saved) {
    failure(saved.error());
    return false;
  }
  Json user = nullptr;
  // A "user" member wins over "profile" even when its value is null; with neither, the event
  // carries null.
  if (auto it = data.find("user"); it != data.end()) {
    user = *it;
  } else if (auto p = data.find("profile"); p != data.end()) {
    user = *p;
  }
  platform::emit(events, kCompletedEvent, SignInCompleted{true, user, std::nullopt});
  return true;
}

}  // namespace velmar::auth
