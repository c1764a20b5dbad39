// restore_session and login_with_token through the command console, a child
// process speaking JSON lines, against the HTTPS test server.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/console_driver.hpp"
#include "tests/support/gateway_console.hpp"
#include "tests/support/https_test_server.hpp"

namespace velmar {
namespace {

using testing::ConsoleProcess;
using testing::gateway_options;
using testing::HttpsTestServer;
using testing::RecordedRequest;
using testing::Reply;
using testing::shown;

// Whether the process maps libcurl.
bool maps_libcurl(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("/libcurl") != std::string::npos) return true;
  }
  return false;
}

// The HTTP library (and the TLS stack with it) is loaded by the first request,
// not at start: a session restore that finds nothing stored sends nothing
// and loads nothing.
TEST(ConsoleSession, TheHttpLibraryLoadsWithTheFirstRequest) {
  HttpsTestServer server(testing::shared_ca());
  server.on("/api/v1/auth/me", Reply::json(401, R"({"message":"令牌已失效"})"));
  ConsoleProcess console(gateway_options(server.origin()));
  EXPECT_EQ(shown(console.call("restore_session")), "ok null");
  EXPECT_FALSE(maps_libcurl(console.pid()));
  EXPECT_EQ(shown(console.call("login_with_token", {{"token", std::string(48, 'B')}})), "error 令牌已失效（HTTP 401）");
  EXPECT_TRUE(maps_libcurl(console.pid()));
  EXPECT_EQ(console.finish(), 0);
}

TEST(ConsoleSession, SignInRestoreAndRejection) {
  HttpsTestServer server(testing::shared_ca());
  const std::string accepted(48, 'A');
  const std::string rejected(48, 'B');
  // "auth/me" accepts one token until told otherwise, and fails with 500
  // while the gateway is "under maintenance".
  auto accepting = std::make_shared<std::atomic<bool>>(true);
  auto maintenance = std::make_shared<std::atomic<bool>>(false);
  server.on("/api/v1/auth/me", [=](const RecordedRequest& r) {
    if (*maintenance) return Reply::json(500, R"({"error":{"message":"维护中"}})");
    if (*accepting && r.header("authorization") == "Bearer " + accepted) {
      return Reply::json(200, R"({"code":0,"data":{"username":"林","id":3,"email":"u@example.com"}})");
    }
    return Reply::json(401, R"({"message":"令牌已失效"})");
  });

  ConsoleProcess console(gateway_options(server.origin()));
  const std::string user = R"(ok {"email":"u@example.com","id":3,"username":"林"})";
  auto count = [&] { return server.requests().size(); };

  // Nothing stored: null, and nothing is sent.
  EXPECT_EQ(shown(console.call("restore_session")), "ok null");
  EXPECT_EQ(count(), 0U);
  // Argument errors and malformed tokens never reach the gateway.
  EXPECT_EQ(shown(console.call("login_with_token")), "error 命令 login_with_token 缺少参数 token");
  EXPECT_EQ(shown(console.call("login_with_token", {{"token", 5}})),
            "error 命令 login_with_token 的参数 token 无效：需要字符串");
  EXPECT_EQ(shown(console.call("login_with_token", {{"token", "  " + std::string(31, 'A') + "\n"}})),
            "error Token 格式无效");
  EXPECT_EQ(count(), 0U);

  // A rejected token is not kept.
  EXPECT_EQ(shown(console.call("login_with_token", {{"token", rejected}})), "error 令牌已失效（HTTP 401）");
  EXPECT_EQ(shown(console.call("restore_session")), "ok null");
  EXPECT_EQ(count(), 1U);

  // An accepted token (trimmed) is kept and restored.
  EXPECT_EQ(shown(console.call("login_with_token", {{"token", "\t" + accepted + "\r\n"}})), user);
  EXPECT_EQ(shown(console.call("restore_session")), user);

  // A later rejected sign-in leaves the earlier session in place.
  EXPECT_EQ(shown(console.call("login_with_token", {{"token", rejected}})), "error 令牌已失效（HTTP 401）");
  EXPECT_EQ(shown(console.call("restore_session")), user);

  // A gateway failure other than 401 keeps the session.
  *maintenance = true;
  EXPECT_EQ(shown(console.call("restore_session")), "error 维护中（HTTP 500）");
  *maintenance = false;
  EXPECT_EQ(shown(console.call("restore_session")), user);

  // 401 for a pasted token (no refresh token): the session is forgotten,
  // and the page is told it expired (once: the next restore finds none).
  *accepting = false;
  EXPECT_EQ(shown(console.call("restore_session")), "ok null");
  const OrderedJson expired =
      console.next_line([](const OrderedJson& line) { return line.contains("event"); }, std::chrono::seconds(10));
  EXPECT_EQ(expired.dump(), R"({"event":"session://expired","payload":{}})");
  const std::size_t sent = count();
  EXPECT_EQ(shown(console.call("restore_session")), "ok null");
  EXPECT_EQ(count(), sent);

  for (const auto& r : server.requests()) {
    EXPECT_EQ(r.path, "/api/v1/auth/me");
    EXPECT_EQ(r.method, "GET");
  }
  // Every call went over the one kept connection.
  EXPECT_EQ(server.tls_connections(), 1U);
  EXPECT_EQ(console.finish(), 0);
  for (const auto& line : console.other_lines()) ADD_FAILURE() << "unexpected line " << line.dump();
}

TEST(ConsoleSession, NoNetworkIsAFailureAndKeepsTheSession) {
  HttpsTestServer server(testing::shared_ca());
  const std::string token(40, 'Q');
  server.on("/api/v1/auth/me", Reply::json(200, R"({"id":1})"));
  // The console's gateway is a port where nothing listens.
  ConsoleProcess console(gateway_options(testing::unreachable_origin()));
  const OrderedJson answer = console.call("login_with_token", {{"token", token}});
  ASSERT_TRUE(answer.contains("error")) << answer.dump();
  EXPECT_EQ(answer.at("error").get<std::string>().rfind("无法连接 VELMAR：", 0), 0U) << answer.dump();
  EXPECT_EQ(answer.dump().find(token), std::string::npos);
  EXPECT_EQ(shown(console.call("restore_session")), "ok null");
  EXPECT_EQ(console.finish(), 0);
}

}  // namespace
}  // namespace velmar

namespace velmar {
namespace {

TEST(ConsoleSession, AClientThatCannotBeBuiltStopsTheConsole) {
  testing::ConsoleProcess console({"--ca-file", testing::shared_ca().ca_file() + ".missing"});
  EXPECT_EQ(console.finish(), 1);
}

}  // namespace
}  // namespace velmar
