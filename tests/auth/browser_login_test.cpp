/*
 * Checks a browser sign-in from its start to the stored session, with the clock, the random bytes,
 * the launcher, the token exchange, the event sink and the secret store all replaced by in-memory
 * doubles. A start leaves one pending sign-in in the shared auth state and hands the launcher an
 * address; the callback must bring back that sign-in's state before its code is exchanged and the
 * tokens are stored. Most tests go through the fixture's start() and callback(), in that order,
 * and then look at the payloads, the recorded requests and the pending entry. Separate tests cover
 * the challenge, the address builder and the filter for callback URLs.
 */
#include "native/auth/browser_login.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "native/platform/memory_secret_store.hpp"

namespace velmar::auth {
namespace {

using Clock = std::chrono::steady_clock;

// Records the address before it reports a failure, so a browser that could not be opened still
// adds an entry to urls. Counts of urls are therefore attempts, not successes.
struct RecordingLauncher final : platform::Launcher {
  std::vector<std::string> urls;
  std::optional<std::string> failure;
  Status open_url(const std::string& url) override {
    urls.push_back(url);
    if (failure) return fail(*failure);
    return {};
  }
  Status reveal_in_file_manager(const std::string&) override { return {}; }
  Status open_application(const std::string&) override { return {}; }
  Status open_in_terminal(const std::string&, const std::string&) override { return {}; }
};

// The race test emits from two threads, hence the lock around payloads. Tests read payloads
// without it, which holds only because the callbacks have returned or their threads are joined by
// then.
struct Events final : platform::EventSink {
  std::mutex mutex;
  std::vector<std::string> payloads;
  void emit(const std::string& name, const OrderedJson& payload) override {
    std::lock_guard lock(mutex);
    EXPECT_EQ(name, "oauth://completed");
    payloads.push_back(payload.dump());
  }
};

// Uses both - and _, the two characters in which base64url differs from plain base64, so a check
// against the wrong alphabet would refuse it.
constexpr std::string_view kCode = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123-_6";  // 43 characters

class BrowserLoginTest : public ::testing::Test {
 protected:
  // The auth state reads this member through its lambda at every call, so adding to it ages a
  // waiting sign-in without sleeping.
  Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
  // Makes every draw predictable. A successful start takes 64 bytes, and the counter wraps at 256,
  // so the fifth such start in one test draws the same verifier and state as the first.
  unsigned char next_byte = 0;
  NativeAuthState auth{[this] { return now; },
                       [this](std::span<unsigned char> buffer) -> Status {
                         for (auto& b : buffer) b = next_byte++;
                         return {};
                       }};
  RecordingLauncher launcher;
  Events events;
  platform::MemorySecretStore secrets;
  std::vector<Json> exchanged;
  // Read by the exchange below when it is called, not when it is built, so a test may assign a new
  // answer between sign-ins.
  Result<Json> exchange_answer = Json{{"access_token", "at"}, {"refresh_token", "rt"}, {"user", {{"id", 7}}}};
  TokenExchange exchange = [this](const Json& body) -> Result<Json> {
    exchanged.push_back(body);
    return exchange_answer;
  };

  // Returns an empty state after a refused start. The failure is recorded but the test goes on, so
  // a bare start() at the end of a test is itself a check that nothing was left pending.
  std::string start() {
    auto answer = start_browser_login(auth, "https://gw.test", launcher);
    EXPECT_TRUE(answer) << (answer ? "" : answer.error());
    return answer ? answer->state : "";
  }
  // Whether the callback stored a session (what tells the account watch).
  bool stored = false;
  // Runs the whole callback on the calling thread: events, requests and the session can be checked
  // as soon as it returns.
  void callback(const std::string& query) {
    stored = run_callback("zanthor://oauth/callback?" + query, auth, exchange, secrets, events);
  }
  // Looks at the pending entry under the lock without taking it, so asking does not use up the
  // sign-in.
  bool still_pending() {
    return *auth.with_lock([](std::optional<PendingLogin>& p) { return p.has_value(); });
  }
  // The payload of a failed sign-in, as the page reads it.
  static std::string failure(const std::string& text) {
    // Dumping the text as JSON adds its quotes and escapes. The members are written by hand
    // because payloads are compared as text, where their order counts.
    return R"({"success":false,"user":null,"error":)" + OrderedJson(text).dump() + "}";
  }
};

TEST(Pkce, ChallengeMatchesTheRfc7636Example) {
  EXPECT_EQ(code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // Here the default random source is used. 32 bytes are 256 bits, which at 6 bits a character
  // need 43 characters without padding.
  NativeAuthState real;
  auto token = random_token(real);
  ASSERT_TRUE(token);
  EXPECT_EQ(token->size(), 43U);
  EXPECT_EQ(token->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
}

TEST(Pkce, AuthorizationUrlCarriesTheSevenParametersInOrder) {
  // The space in the state must come out as +, and the colon and slashes of the redirect address
  // as %3A and %2F.
  EXPECT_EQ(*authorization_url("https://gw.test", "S t", "C"),
            "https://gw.test/oauth/authorize?client_id=zanthor-desktop&redirect_uri=zanthor%3A%2F%2Foauth%2Fcallback"
            "&response_type=code&scope=account&state=S+t&code_challenge=C&code_challenge_method=S256");
  EXPECT_EQ(authorization_url("", "s", "c").error(), "授权地址配置无效");
  EXPECT_EQ(authorization_url("not a url", "s", "c").error(), "授权地址配置无效");
  // Blanks, line ends and tabs must be refused rather than stripped, as some URL parsers do; the
  // last two lack a host and a scheme.
  for (const char* origin : {" https://gw.test", "https://gw.test\n", "https://gw\t.test", "https:", "gw.test"}) {
    EXPECT_EQ(authorization_url(origin, "s", "c").error(), "授权地址配置无效") << origin;
  }
  EXPECT_EQ(*authorization_url("https://gw.test:8443", "s", "c"),
            "https://gw.test:8443/oauth/authorize?client_id=zanthor-desktop&redirect_uri=zanthor%3A%2F%2Foauth%2F"
            "callback&response_type=code&scope=account&state=s&code_challenge=c&code_challenge_method=S256");
}

TEST_F(BrowserLoginTest, StartDrawsVerifierThenStateAndOpensTheBrowser) {
  const std::string state = start();
  std::vector<unsigned char> first(32);
  std::vector<unsigned char> second(32);
  // The fixture's source counts up from 0, so the first draw is 0 to 31 and the second 32 to 63.
  // Swapping the two draws would make the state comparison below fail.
  for (unsigned i = 0; i < 32; ++i) {
    first[i] = static_cast<unsigned char>(i);
    second[i] = static_cast<unsigned char>(32 + i);
  }
  const std::string verifier = base64url(first);
  EXPECT_EQ(state, base64url(second));
  ASSERT_EQ(launcher.urls.size(), 1U);
  EXPECT_EQ(launcher.urls[0], *authorization_url("https://gw.test", state, code_challenge(verifier)));
  EXPECT_EQ(start_browser_login(auth, "https://gw.test", launcher).error(), "已有浏览器登录正在进行");

  // The full callback: exact token request, session stored, success event.
  callback("state=" + state + "&code=" + std::string(kCode));
  ASSERT_EQ(exchanged.size(), 1U);
  // The verifier leaves the app for the first time here; the launched address held only its
  // challenge.
  EXPECT_EQ(exchanged[0].dump(),
            R"({"client_id":"zanthor-desktop","code":")" + std::string(kCode) + R"(","code_verifier":")" + verifier +
                R"(","grant_type":"authorization_code","redirect_uri":"zanthor://oauth/callback"})");
  // The first star opens the result of the read, the second the optional session. The user is
  // announced in the event but not stored with the tokens.
  EXPECT_EQ(**secrets.read(), R"({"access_token":"at","refresh_token":"rt"})");
  EXPECT_EQ(events.payloads, std::vector<std::string>{R"({"success":true,"user":{"id":7},"error":null})"});
  EXPECT_FALSE(still_pending());
}

TEST_F(BrowserLoginTest, FailuresOfTheStartLeaveNothingPending) {
  launcher.failure = "没有浏览器";
  EXPECT_EQ(start_browser_login(auth, "https://gw.test", launcher).error(), "无法打开系统浏览器：没有浏览器");
  EXPECT_FALSE(still_pending());

  NativeAuthState broken{Clock::now, [](std::span<unsigned char>) -> Status { return fail("熵不足"); }};
  EXPECT_EQ(start_browser_login(broken, "https://gw.test", launcher).error(), "无法生成登录随机数：熵不足");
  // The launcher is still set to fail, so getting the address error shows that the address is
  // checked before a browser is asked for.
  EXPECT_EQ(start_browser_login(auth, "", launcher).error(), "授权地址配置无效");
  EXPECT_FALSE(still_pending());

  launcher.failure.reset();
  start();
  EXPECT_TRUE(cancel_browser_login(auth));
  EXPECT_FALSE(still_pending());
  // Cancelling with nothing pending also succeeds.
  EXPECT_TRUE(cancel_browser_login(auth));
  start();
}

TEST_F(BrowserLoginTest, CallbackCasesEndAsTheyMust) {
  struct Case {
    std::string name;
    std::string query;  // "STATE" is replaced by the pending state
    std::string event;  // "" for no event
    bool pending_after;
    bool exchanges;
  };
  const std::string bad_code = failure("登录回调授权码无效，请重新发起");
  const std::string code(kCode);
  // The state decides whether the sign-in survives. A missing, doubled or wrong one leaves it
  // pending, while a matching one uses it up even if the code is bad. In the cases with a wrong
  // character, substr(1) leaves 42 characters and the escape decodes to one more, so the length is
  // the valid 43 and only the alphabet can be at fault.
  const std::vector<Case> cases{
      {"state twice", "state=STATE&state=STATE&code=" + code, failure("登录回调 state 无效，已拒绝本次登录"), true,
       false},
      {"no state", "code=" + code, failure("登录回调 state 无效，已拒绝本次登录"), true, false},
      {"wrong state", "state=other&code=" + code, "", true, false},
      {"state one byte off", "state=STATE_&code=" + code, "", true, false},
      {"error and code", "state=STATE&code=" + code + "&error=access_denied&error=second",
       failure("浏览器登录未完成：你在浏览器中拒绝了登录"), false, false},
      {"empty error", "state=STATE&error", failure("浏览器登录未完成："), false, false},
      {"code of 42", "state=STATE&code=" + code.substr(1), bad_code, false, false},
      {"code of 44", "state=STATE&code=" + code + "x", bad_code, false, false},
      {"code with =", "state=STATE&code=" + code.substr(1) + "%3D", bad_code, false, false},
      {"code with /", "state=STATE&code=" + code.substr(1) + "%2F", bad_code, false, false},
      {"code with space", "state=STATE&code=" + code.substr(1) + "+", bad_code, false, false},
      {"code twice", "state=STATE&code=" + code + "&code=" + code, bad_code, false, false},
      {"good", "state=STATE&code=" + code, R"({"success":true,"user":{"id":7},"error":null})", false, true},
  };
  // Some cases leave their sign-in pending, and the next start would be refused without the cancel
  // first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)cancel_browser_login(auth);
    events.payloads.clear();
    exchanged.clear();
    const std::string state = start();
    std::string query = c.query;
    // Repeats until no placeholder is left, since the first case holds two.
    for (std::size_t at; (at = query.find("STATE")) != std::string::npos;) query.replace(at, 5, state);
    callback(query);
    EXPECT_EQ(events.payloads, c.event.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.event});
    EXPECT_EQ(still_pending(), c.pending_after);
    EXPECT_EQ(exchanged.size(), c.exchanges ? 1U : 0U);
    EXPECT_EQ(stored, c.exchanges);
  }
}

TEST_F(BrowserLoginTest, ExpiryFollowsTheMonotonicClock) {
  std::string state = start();
  // The limit is 600 seconds and excludes its end: an age of 599 still passes, 600 is expired.
  now += std::chrono::seconds(599);
  callback("state=" + state + "&code=" + std::string(kCode));
  EXPECT_EQ(exchanged.size(), 1U);

  state = start();
  now += std::chrono::seconds(600);
  callback("state=" + state + "&code=" + std::string(kCode));
  // Only the last payload is compared, because the first sign-in's success is still in the list.
  // The expired callback also removes the pending entry, which the closing start() relies on.
  EXPECT_EQ(events.payloads.back(), failure("浏览器登录已过期，请重新发起"));
  EXPECT_FALSE(still_pending());
  start();
}

// While the sign-in waits, its authorisation page can be copied or opened
// again: the same address, which carries the state and the challenge but
// never the verifier. Nothing waiting, or expired, gives no address.
TEST_F(BrowserLoginTest, TheLinkAndTheReopenServeOnlyAWaitingSignIn) {
  const auto link = [this] { return *browser_login_link(auth); };
  EXPECT_EQ(link(), std::nullopt);
  EXPECT_EQ(reopen_browser_login(auth, launcher).error(), "没有等待中的浏览器登录");
  EXPECT_TRUE(launcher.urls.empty());

  const std::string state = start();
  ASSERT_EQ(launcher.urls.size(), 1U);
  const std::string opened = launcher.urls[0];
  EXPECT_EQ(link(), opened);
  const std::string verifier = *auth.with_lock([](std::optional<PendingLogin>& p) { return p->code_verifier; });
  EXPECT_NE(opened.find("state=" + state), std::string::npos);
  EXPECT_NE(opened.find("code_challenge=" + code_challenge(verifier)), std::string::npos);
  EXPECT_EQ(opened.find(verifier), std::string::npos);

  EXPECT_TRUE(reopen_browser_login(auth, launcher));
  EXPECT_EQ(launcher.urls, (std::vector<std::string>{opened, opened}));
  // A browser that cannot be opened leaves the sign-in waiting.
  launcher.failure = "没有浏览器";
  EXPECT_EQ(reopen_browser_login(auth, launcher).error(), "无法打开系统浏览器：没有浏览器");
  EXPECT_TRUE(still_pending());
  EXPECT_EQ(link(), opened);
  launcher.failure.reset();

  // Expired: no address and no reopening; the sign-in still waits for its
  // cancel, as before.
  now += std::chrono::seconds(600);
  EXPECT_EQ(link(), std::nullopt);
  EXPECT_EQ(reopen_browser_login(auth, launcher).error(), "浏览器登录已过期，请重新发起");
  // The start, the reopening and the failed reopening make three; the expired one never reached
  // the launcher.
  EXPECT_EQ(launcher.urls.size(), 3U);
  EXPECT_TRUE(still_pending());

  // Cancelled, or taken by its callback: nothing.
  ASSERT_TRUE(cancel_browser_login(auth));
  EXPECT_EQ(link(), std::nullopt);
  const std::string again = start();
  EXPECT_TRUE(link().has_value());
  callback("state=" + again + "&code=" + std::string(kCode));
  EXPECT_EQ(link(), std::nullopt);
  EXPECT_EQ(reopen_browser_login(auth, launcher).error(), "没有等待中的浏览器登录");
}

TEST_F(BrowserLoginTest, TokenAnswersDecideSessionAndUser) {
  struct Case {
    Result<Json> answer;
    std::string event;
    std::optional<std::string> stored;
  };
  // An access token must be a string but may be empty. A refresh token of another type is dropped
  // without failing the sign-in. The profile stands in for the user only when the user member is
  // absent: a null user is kept as null.
  const std::vector<Case> cases{
      {Json{{"access_token", "only"}}, R"({"success":true,"user":null,"error":null})", R"({"access_token":"only"})"},
      {Json{{"access_token", ""}, {"refresh_token", 5}, {"profile", {{"n", 1}}}},
       R"({"success":true,"user":{"n":1},"error":null})", R"({"access_token":""})"},
      {Json{{"access_token", "a"}, {"user", nullptr}, {"profile", {{"n", 1}}}},
       R"({"success":true,"user":null,"error":null})", R"({"access_token":"a"})"},
      {Json{{"access_token", 1}}, failure("登录交换响应缺少访问令牌"), std::nullopt},
      {Json::array(), failure("登录交换响应缺少访问令牌"), std::nullopt},
      {fail("授权码已失效（HTTP 400）"), failure("授权码已失效（HTTP 400）"), std::nullopt},
  };
  // Removing the session first keeps one case's tokens from passing as the next one's, which
  // matters where nothing may be stored.
  for (const Case& c : cases) {
    (void)secrets.remove();
    events.payloads.clear();
    exchange_answer = c.answer;
    const std::string state = start();
    callback("state=" + state + "&code=" + std::string(kCode));
    EXPECT_EQ(events.payloads, std::vector<std::string>{c.event});
    EXPECT_EQ(*secrets.read(), c.stored);
    EXPECT_EQ(stored, c.stored.has_value());
  }
}

TEST_F(BrowserLoginTest, TwoCallbacksRaceAndOnlyOneProceeds) {
  // Repeated to give the threads a chance to meet in different orders.
  for (int round = 0; round < 20; ++round) {
    events.payloads.clear();
    exchanged.clear();
    const std::string state = start();
    std::atomic<int> calls{0};
    // Counts atomically instead of using the fixture's exchange, whose vector has no lock.
    TokenExchange counting = [&calls](const Json&) -> Result<Json> {
      ++calls;
      return Json{{"access_token", "x"}};
    };
    // Calls run_callback directly because callback() would write the stored member from both
    // threads.
    auto deliver = [&] {
      run_callback("zanthor://oauth/callback?state=" + state + "&code=" + std::string(kCode), auth, counting, secrets,
                   events);
    };
    std::thread a(deliver);
    std::thread b(deliver);
    a.join();
    b.join();
    EXPECT_EQ(calls.load(), 1);
    // The callback that loses finds no pending sign-in and must stay silent, so there is one
    // event, not a success and a failure.
    EXPECT_EQ(events.payloads.size(), 1U);
  }
}

TEST(CallbackUrl, OnlyTheExactCallbackPasses) {
  // The scheme may be in any case, but host and path must match exactly, down to a trailing slash.
  // A query or fragment is allowed, even with characters that should have been escaped.
  const std::pair<const char*, bool> cases[] = {
      {"zanthor://oauth/callback?code=a&state=b", true},
      {"zanthor://oauth/callback", true},
      {"ZANTHOR://oauth/callback#x", true},
      {"zanthor://oauth/callback?state=s&error_description=a b|{c}", true},
      {"zanthor://oauth/callback/", false},
      {"zanthor://OAuth/callback", false},
      {"zanthor:/callback", false},
      {"zanthor:oauth/callback", false},
      {"zanthor://oauth.evil/callback", false},
      {"https://oauth/callback", false},
      {"zanthor://oauth/Callback", false},
      {"", false},
  };
  for (const auto& [text, passes] : cases) EXPECT_EQ(is_callback_url(text), passes) << text;
}

}  // namespace
}  // namespace velmar::auth
