/*
 * Runs restore_session and login_with_token in-process against a scripted HTTPS gateway, then
 * compares the outcome text, what the secret store holds afterwards and which requests were sent.
 * A Gateway value describes the replies, and a Scene turns it into a running server with a client
 * that trusts the test CA; the store and the event sink are handed to the call separately.
 * Sessions are stored as JSON text with an access_token and, when it can be renewed, a
 * refresh_token. They are compared as exact strings, so key order and spacing count.
 */
#include "native/gateway/session.hpp"

#include <gtest/gtest.h>

#include "native/platform/memory_secret_store.hpp"
#include "tests/support/https_test_server.hpp"

namespace velmar::gateway {
namespace {

using testing::HttpsTestServer;
using testing::RecordedRequest;
using testing::Reply;
using testing::TestCa;

const std::string kOld(40, 'o');  // the stored access token
// Forty characters is above the 32 that login_with_token demands, so the login tests can paste
// this token directly.
const std::string kNew(40, 'n');  // the access token a refresh gives
// Compact and with its keys in alphabetical order, so the dump of the parsed reply equals this
// text and can be compared as a string.
const char* const kUser = R"({"id":7,"name":"用户"})";

// A store that holds data but fails the chosen operations.
class FailingStore final : public platform::SecretStore {
 public:
  // The initial data bypasses write(), so a store that refuses writes can still start out holding
  // a session.
  FailingStore(std::optional<std::string> data, bool fail_write, bool fail_remove)
      : data_(std::move(data)), fail_write_(fail_write), fail_remove_(fail_remove) {}
  Result<std::optional<std::string>> read() override { return data_; }
  // Fails before touching data_, so a refused write leaves the earlier item in place, which the
  // tests then check.
  Status write(std::string_view data) override {
    if (fail_write_) return fail("store is read-only");
    data_ = std::string(data);
    return {};
  }
  Status remove() override {
    if (fail_remove_) return fail("store is locked");
    data_.reset();
    return {};
  }
  // Public so that a test can compare the contents directly, before and after a call.
  std::optional<std::string> data_;

 private:
  bool fail_write_;
  bool fail_remove_;
};

// The gateway of one scenario: how "auth/me" answers each access token and
// how "auth/refresh" answers.
struct Gateway {
  std::map<std::string, Reply> me;  // by access token; others get 401
  // A case that expects no refresh leaves this as it is; if a refresh happened anyway, it would
  // get a 500 and no token.
  Reply refresh = Reply::json(500, R"({"message":"unexpected"})");
};

// A gateway on 127.0.0.1 scripted for one scenario, and a client for it.
struct Scene {
  explicit Scene(const Gateway& g = {}) {
    // The handler owns a copy of the map, so the Gateway passed in may be a temporary, and
    // changing it later does not alter this scene.
    server.on("/api/v1/auth/me", [me = g.me](const RecordedRequest& r) {
      const std::string auth = r.header("authorization");
      for (const auto& [token, reply] : me) {
        // The whole header is compared, scheme included, so a missing or differently written
        // Authorization header ends in the 401 below.
        if (auth == "Bearer " + token) return reply;
      }
      return Reply::json(401, R"({"message":"令牌无效"})");
    });
    server.on("/api/v1/auth/refresh", g.refresh);
    Settings s;
    // The server member is constructed before this body runs, so its origin is already known here.
    s.gateway_origin = server.origin();
    s.extra_ca_file = testing::shared_ca().ca_file();
    client = std::move(*VelmarClient::create(s));
  }
  // Gives method and path without the token a request carried; tests that care about the token
  // read the headers themselves.
  [[nodiscard]] std::vector<std::string> sent() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.method + " " + r.path);
    return out;
  }
  // Declared before client, so the client is destroyed first, while its server still exists.
  HttpsTestServer server{testing::shared_ca()};
  std::unique_ptr<VelmarClient> client;
};

// Folds both sides of a Result into one string. The prefix keeps a failure apart from a success,
// and a successful null reads "ok null".
std::string outcome(const Result<Json>& r) { return r ? "ok " + r->dump() : "error " + r.error(); }

// The events a restore sent, each as "NAME PAYLOAD".
struct Events final : platform::EventSink {
  std::vector<std::string> sent;
  void emit(const std::string& name, const OrderedJson& payload) override {
    sent.push_back(name + " " + payload.dump());
  }
};

// Every transition of the stored session through restore_session.
TEST(Session, RestoreFollowsTheTransitionTable) {
  const std::string pasted = R"({"access_token":")" + kOld + R"("})";
  // Differs from the pasted session by its refresh token, and that decides whether a 401 leads to
  // a refresh or to forgetting the session.
  const std::string paired = R"({"access_token":")" + kOld + R"(","refresh_token":"R1"})";
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    Gateway gateway;
    std::string answer;
    // No value means the item must be gone from the store, not merely empty.
    std::optional<std::string> stored_after;
    std::vector<std::string> sent;
  };
  const std::string me = "GET /api/v1/auth/me";
  const std::vector<std::string> expired = {"session://expired {}"};
  const std::string refresh = "POST /api/v1/auth/refresh";
  // In a gateway initializer the first braces are the "auth/me" replies and the second value is
  // the refresh reply. Take "refresh gives both tokens": kOld is not listed, so "auth/me" answers
  // 401, the refresh returns kNew and R2, the store is rewritten, and a second "auth/me" with kNew
  // succeeds. The last case shows that the new tokens are saved before that second check, since
  // kNew stays stored although it is refused. The session is removed when "auth/me" gives 401 and
  // there is no refresh token, or when the refresh itself gives 401.
  const Case cases[] = {
      {"no session", std::nullopt, {}, "ok null", std::nullopt, {}},
      {"accepted",
       paired,
       {{{kOld, Reply::json(200, std::string(R"({"code":0,"data":)") + kUser + "}")}}},
       std::string("ok ") + kUser,
       paired,
       {me}},
      {"me fails 500",
       paired,
       {{{kOld, Reply::json(500, R"({"message":"维护中"})")}}},
       "error 维护中（HTTP 500）",
       paired,
       {me}},
      {"me unparsable",
       paired,
       {{{kOld, Reply::json(200, "<html>")}}},
       "error VELMAR 返回了无法解析的数据",
       paired,
       {me}},
      {"401 without refresh token", pasted, {}, "ok null", std::nullopt, {me}},
      {"refresh 401",
       paired,
       {{}, Reply::json(401, R"({"message":"expired"})")},
       "ok null",
       std::nullopt,
       {me, refresh}},
      {"refresh 400",
       paired,
       {{}, Reply::json(400, R"({"message":"bad refresh"})")},
       "error bad refresh（HTTP 400）",
       paired,
       {me, refresh}},
      {"refresh gives both tokens",
       paired,
       {{{kNew, Reply::json(200, kUser)}},
        Reply::json(200, R"({"data":{"access_token":")" + kNew + R"(","refresh_token":"R2"}})")},
       std::string("ok ") + kUser,
       R"({"access_token":")" + kNew + R"(","refresh_token":"R2"})",
       {me, refresh, me}},
      {"refresh keeps the old refresh token",
       paired,
       {{{kNew, Reply::json(200, kUser)}},
        Reply::json(200, R"({"data":{"access_token":")" + kNew + R"(","refresh_token":""}})")},
       std::string("ok ") + kUser,
       R"({"access_token":")" + kNew + R"(","refresh_token":"R1"})",
       {me, refresh, me}},
      {"refresh without envelope",
       paired,
       {{{kNew, Reply::json(200, kUser)}}, Reply::json(200, R"({"access_token":")" + kNew + R"("})")},
       std::string("ok ") + kUser,
       R"({"access_token":")" + kNew + R"(","refresh_token":"R1"})",
       {me, refresh, me}},
      {"refresh empty access token",
       paired,
       {{}, Reply::json(200, R"({"data":{"access_token":""}})")},
       "error 刷新响应缺少访问令牌，原会话已保留",
       paired,
       {me, refresh}},
      {"refresh access token not text",
       paired,
       {{}, Reply::json(200, R"({"data":{"access_token":5}})")},
       "error 刷新响应缺少访问令牌，原会话已保留",
       paired,
       {me, refresh}},
      {"refresh data not an object",
       paired,
       {{}, Reply::json(200, R"({"data":"token"})")},
       "error 刷新响应缺少访问令牌，原会话已保留",
       paired,
       {me, refresh}},
      {"refresh unparsable",
       paired,
       {{}, Reply::json(200, "")},
       "error VELMAR 返回了无法解析的数据",
       paired,
       {me, refresh}},
      {"401 again after refresh",
       paired,
       {{}, Reply::json(200, R"({"data":{"access_token":")" + kNew + R"("}})")},
       "error 令牌无效（HTTP 401）",
       R"({"access_token":")" + kNew + R"(","refresh_token":"R1"})",
       {me, refresh, me}},
  };
  for (const Case& c : cases) {
    // A new server for each case, so sent() starts from an empty log.
    Scene scene(c.gateway);
    platform::MemorySecretStore store;
    if (c.stored) {
      ASSERT_TRUE(store.write(*c.stored));
    }
    Events events;
    EXPECT_EQ(outcome(restore_session(*scene.client, store, events)), c.answer) << c.name;
    // The dereference strips the Result and leaves the optional, so a removed item compares equal
    // to std::nullopt.
    EXPECT_EQ(*store.read(), c.stored_after) << c.name;
    EXPECT_EQ(scene.sent(), c.sent) << c.name;
    // Only a stored session that the restore forgot is announced as expired.
    const bool forgot = c.stored && !c.stored_after;
    EXPECT_EQ(events.sent, forgot ? expired : std::vector<std::string>{}) << c.name;
  }
}

// kOld is not among the accepted tokens, so the restore goes through all three requests: refused
// check, refresh, second check.
TEST(Session, RefreshSendsOnlyTheRefreshTokenWithoutAuthorization) {
  Gateway g;
  g.me[kNew] = Reply::json(200, kUser);
  g.refresh = Reply::json(200, R"({"data":{"access_token":")" + kNew + R"("}})");
  Scene scene(g);
  platform::MemorySecretStore store;
  ASSERT_TRUE(store.write(R"({"access_token":")" + kOld + R"(","refresh_token":"R1"})"));
  Events events;
  ASSERT_TRUE(restore_session(*scene.client, store, events));
  const auto seen = scene.server.requests();
  // Has to stop the test on failure, because the lines below index three requests.
  ASSERT_EQ(seen.size(), 3U);
  EXPECT_EQ(seen[0].header("authorization"), "Bearer " + kOld);
  EXPECT_FALSE(seen[1].has_header("authorization"));
  EXPECT_EQ(seen[1].body, R"({"refresh_token":"R1"})");
  EXPECT_EQ(seen[2].header("authorization"), "Bearer " + kNew);
}

// Builds its own client instead of a Scene, since the origin must be one that nobody answers.
TEST(Session, RestoreWithoutNetworkKeepsTheSession) {
  Settings s;
  s.gateway_origin = testing::unreachable_origin();
  s.extra_ca_file = testing::shared_ca().ca_file();
  auto client = std::move(*VelmarClient::create(s));
  platform::MemorySecretStore store;
  const std::string stored = R"({"access_token":")" + kOld + R"(","refresh_token":"R1"})";
  ASSERT_TRUE(store.write(stored));
  Events events;
  auto r = restore_session(*client, store, events);
  ASSERT_FALSE(r);
  // rfind with position 0 can match only at the start, which makes this a prefix test; the detail
  // after the colon is left open.
  EXPECT_EQ(r.error().rfind("无法连接 VELMAR：", 0), 0U) << r.error();
  EXPECT_EQ(*store.read(), stored);
  EXPECT_TRUE(events.sent.empty());
}

// Vault failures reach the caller with the vault's own text.
TEST(Session, VaultFailuresAreTheCommandsFailures) {
  // This gateway refuses kOld and offers kNew on refresh. A pasted session therefore ends in
  // remove(), and a paired one in write().
  Gateway g;
  g.me[kNew] = Reply::json(200, kUser);
  g.refresh = Reply::json(200, R"({"data":{"access_token":")" + kNew + R"("}})");
  const std::string pasted = R"({"access_token":")" + kOld + R"("})";
  const std::string paired = R"({"access_token":")" + kOld + R"(","refresh_token":"R1"})";
  struct Case {
    const char* name;
    FailingStore store;
    std::string prefix;
    std::vector<std::string> sent;
  };
  // Not const, because the restore works on the store inside the case. The unreadable item fails
  // before any request. When the save fails, the second "auth/me" is not sent, so kNew is not used
  // unless it was stored.
  Case cases[] = {
      {"unreadable item", FailingStore("not json", false, false), "error 本机会话格式无效：", {}},
      {"clear fails",
       FailingStore(pasted, false, true),
       "error 清除会话失败：store is locked",
       {"GET /api/v1/auth/me"}},
      {"save after refresh fails",
       FailingStore(paired, true, false),
       "error 保存会话失败：store is read-only",
       {"GET /api/v1/auth/me", "POST /api/v1/auth/refresh"}},
  };
  for (Case& c : cases) {
    Scene scene(g);
    const auto before = c.store.data_;
    Events events;
    const std::string got = outcome(restore_session(*scene.client, c.store, events));
    EXPECT_EQ(got.rfind(c.prefix, 0), 0U) << c.name << ": " << got;
    // A session that could not be forgotten is not announced as expired.
    EXPECT_TRUE(events.sent.empty()) << c.name;
    // After the failed save the old pair is still there, even though the gateway has already
    // handed out kNew.
    EXPECT_EQ(c.store.data_, before) << c.name;
    EXPECT_EQ(scene.sent(), c.sent) << c.name;
  }
}

TEST(Session, LoginChecksTheTrimmedTokenLength) {
  const std::string t32(32, 'a');
  const std::string t40(40, 'b');
  const std::string t8192(8192, 'c');
  struct Case {
    std::string pasted;
    std::optional<std::string> checked;  // what reaches the gateway; none: refused
  };
  // The limits are 32 and 8192 characters, both included, counted after trimming: two spaces on
  // either side of 31 letters make 35 characters but still count as 31. Trimming also takes off
  // the ideographic and no-break spaces. The last two entries are 52 and 41 characters long, so
  // they are refused for the line break and the NUL inside them, not for their length.
  const Case cases[] = {
      {t32, t32},
      {std::string(31, 'a'), std::nullopt},
      {t40 + "\n", t40},
      {" \t" + t40 + "\r\n", t40},
      {"\u3000" + t40 + "\u00a0", t40},
      {"  " + std::string(31, 'a') + "  ", std::nullopt},
      {t8192, t8192},
      {std::string(8193, 'c'), std::nullopt},
      {"", std::nullopt},
      {std::string(20, 'a') + "\r\nX-Admin: 1" + std::string(20, 'a'), std::nullopt},
      {std::string(20, 'a') + std::string(1, '\0') + std::string(20, 'a'), std::nullopt},
  };
  for (const Case& c : cases) {
    Gateway g;
    // Registers the trimmed token alone, so sending the surrounding whitespace along would be
    // answered with 401.
    if (c.checked) g.me[*c.checked] = Reply::json(200, kUser);
    Scene scene(g);
    platform::MemorySecretStore store;
    const std::string got = outcome(login_with_token(*scene.client, store, c.pasted));
    const auto seen = scene.server.requests();
    if (c.checked) {
      EXPECT_EQ(got, std::string("ok ") + kUser) << c.pasted.size();
      ASSERT_EQ(seen.size(), 1U);
      EXPECT_EQ(seen[0].header("authorization"), "Bearer " + *c.checked);
      EXPECT_EQ(*store.read(), R"({"access_token":")" + *c.checked + R"("})");
    } else {
      EXPECT_EQ(got, "error Token 格式无效") << c.pasted.size();
      EXPECT_TRUE(seen.empty());
      EXPECT_FALSE(*store.read());
    }
  }
}

// The first token is long enough to pass the format check, so its refusal comes from the gateway
// and must leave the earlier session alone. An accepted token replaces the whole item: R1 is gone
// afterwards, because it belonged to the earlier session.
TEST(Session, LoginReplacesTheSessionOnlyWhenTheGatewayAccepts) {
  const std::string earlier = R"({"access_token":")" + kOld + R"(","refresh_token":"R1"})";
  Gateway g;
  g.me[kNew] = Reply::json(200, R"({"data":{"id":9}})");
  Scene scene(g);
  platform::MemorySecretStore store;
  ASSERT_TRUE(store.write(earlier));
  EXPECT_EQ(outcome(login_with_token(*scene.client, store, std::string(40, 'x'))), "error 令牌无效（HTTP 401）");
  EXPECT_EQ(*store.read(), earlier);
  EXPECT_EQ(outcome(login_with_token(*scene.client, store, kNew)), R"(ok {"id":9})");
  EXPECT_EQ(*store.read(), R"({"access_token":")" + kNew + R"("})");

  // The gateway accepts kNew here, yet the command still fails, as a session that could not be
  // saved does not count as signed in.
  FailingStore read_only(earlier, true, false);
  EXPECT_EQ(outcome(login_with_token(*scene.client, read_only, kNew)), "error 保存会话失败：store is read-only");
  EXPECT_EQ(read_only.data_, earlier);
}

}  // namespace
}  // namespace velmar::gateway
