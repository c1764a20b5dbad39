// test_tool_connection through the command console against the HTTPS test
// server: the failure texts, the model filter, the request it sends, and
// that the key shows up nowhere but in its header.

#include <gtest/gtest.h>

#include "native/support/text.hpp"
#include "tests/support/console_driver.hpp"
#include "tests/support/gateway_console.hpp"
#include "tests/support/https_test_server.hpp"

namespace velmar {
namespace {

using testing::ConsoleProcess;
using testing::HttpsTestServer;
using testing::RecordedRequest;
using testing::Reply;
using testing::gateway_options;
using testing::shown;

// Given to the console as an option and expected back in a request header of its own, apart from
// the key.
const std::string kActor = "actor-for-tests";

TEST(ProbeConsole, FailureTextsModelsAndTheRequest) {
  struct Case {
    const char* tool;
    std::string key;
    Reply reply;
    // Whether the probe may reach the server at all; false for input that must be refused
    // beforehand.
    bool sent;
    const char* expected;
  };
  const std::string key = "sk-probe-0123456789";
  // Only the string ids count, so this list yields m1 and m2; the numeric id and the bare "x" are
  // skipped without failing the probe.
  const Reply models = Reply::json(200, R"({"object":"list","data":[{"id":"m1"},{"id":5},"x",{"id":"m2"}]})");
  // The rows also pin the order of the checks. The tool comes before the key, so "openclaw" with
  // "short" reports the tool. The key is measured after trimming: 7 characters fail, 8 and 8192
  // pass, 8193 fail, and a line break inside is refused because it could start a header of its
  // own. The HTTP status comes before the body, so a 401 carrying a good model list is still a
  // failure.
  const Case cases[] = {
      {"openclaw", key, models, false, "error 不支持的工具"},
      {"Codex", key, models, false, "error 不支持的工具"},
      {"openclaw", "short", models, false, "error 不支持的工具"},
      {"", key, models, false, "error 不支持的工具"},
      {"codex", " \t1234567\r\n", models, false, "error API Key 格式无效"},
      {"codex", std::string(8193, 'k'), models, false, "error API Key 格式无效"},
      {"codex", "sk-inner\r\nX-Injected: 1", models, false, "error API Key 格式无效"},
      {"codex", " \t12345678\r\n", models, true, R"(ok {"message":"VELMAR 连接与密钥验证成功","models":["m1","m2"]})"},
      {"codex", std::string(8192, 'k'), models, true,
       R"(ok {"message":"VELMAR 连接与密钥验证成功","models":["m1","m2"]})"},
      {"pi", key, Reply::json(200, R"({"data":[{"id":""},{"id":null},{"name":"n"},{"id":"z"}]})"), true,
       R"(ok {"message":"VELMAR 连接与密钥验证成功","models":["","z"]})"},
      {"claude", key, Reply::json(401, R"({"data":[{"id":"m1"}]})"), true, "error 网关认证或模型查询失败（HTTP 401）"},
      {"grok", key, Reply::json(500, "<html>oops</html>"), true, "error 网关认证或模型查询失败（HTTP 500）"},
      {"opencode", key, Reply::json(200, "<html>login</html>"), true, "error 网关返回无效模型数据"},
      {"opencode", key, Reply::json(200, ""), true, "error 网关返回无效模型数据"},
      {"claude-desktop", key, Reply::json(200, R"({"object":"list"})"), true, "error 网关响应缺少模型列表"},
      {"claude-desktop", key, Reply::json(200, R"({"data":{"items":[{"id":"m1"}]}})"), true,
       "error 网关响应缺少模型列表"},
      {"chatgpt-desktop", key, Reply::json(200, R"([{"id":"m1"}])"), true, "error 网关响应缺少模型列表"},
      {"chatgpt-desktop", key, Reply::json(200, R"({"data":[]})"), true, "error 此 Key 没有可用模型，请检查密钥分组"},
      {"codex", key, Reply::json(200, R"({"data":[5,"m1",{"id":7}]})"), true,
       "error 此 Key 没有可用模型，请检查密钥分组"},
      // A redirect within the gateway is followed, one elsewhere is not.
      {"codex", key, Reply::redirect(302, "/v1/models/"), true,
       R"(ok {"message":"VELMAR 连接与密钥验证成功","models":["m1","m2"]})"},
      {"codex", key, Reply::redirect(307, "https://127.0.0.2:1/v1/models"), true,
       "error 网关认证或模型查询失败（HTTP 307）"},
  };
  HttpsTestServer server(testing::shared_ca());
  ConsoleProcess console(gateway_options(server.origin(), {"--actor", kActor}), testing::StandardError::capture);
  // The target of the redirect row. It stays registered throughout, while the loop replaces only
  // the reply at /v1/models.
  server.on("/v1/models/", models);
  std::vector<std::string> answers;
  for (const Case& c : cases) {
    server.on("/v1/models", c.reply);
    // The server's record grows over all rows, so the requests of this row are those after this
    // index.
    const std::size_t from = server.requests().size();
    const std::string answer = shown(console.call("test_tool_connection", {{"toolId", c.tool}, {"apiKey", c.key}}));
    EXPECT_EQ(answer, c.expected) << c.tool << " " << c.key.size();
    answers.push_back(answer);
    const auto all = server.requests();
    const std::vector<RecordedRequest> sent(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
    if (!c.sent) {
      EXPECT_TRUE(sent.empty()) << c.tool << " " << c.key.size();
      continue;
    }
    // Stops the test here, since sent[0] is read below.
    ASSERT_FALSE(sent.empty()) << c.tool;
    // A followed redirect makes more than one request, and the one after it must carry the same
    // headers as the first.
    for (const RecordedRequest& r : sent) {
      EXPECT_EQ(r.method, "GET");
      EXPECT_EQ(r.body, "");
      // The key travels trimmed: " \t12345678\r\n" is sent as "Bearer 12345678".
      EXPECT_EQ(r.header("authorization"), "Bearer " + std::string(velmar::text::trim(c.key)));
      EXPECT_EQ(r.header("x-openai-actor-authorization"), kActor);
      EXPECT_FALSE(r.has_header("user-agent"));
    }
    EXPECT_EQ(sent[0].target, "/v1/models");
  }
  // The console is ended before its standard error is read, so output written while it shuts down
  // is searched too.
  EXPECT_EQ(console.finish(), 0);
  // The key is in no answer and nowhere on standard error.
  const std::string errors = console.stderr_text();
  // Every key is looked for in the answers of all rows, not just its own, which would also show a
  // key kept from an earlier call.
  for (const Case& c : cases) {
    const std::string trimmed(velmar::text::trim(c.key));
    // A very short text could turn up by chance. The shortest key in the table, "short", has five
    // characters and is still searched for.
    if (trimmed.size() < 5) continue;
    EXPECT_EQ(errors.find(trimmed), std::string::npos);
    for (const auto& a : answers) EXPECT_EQ(a.find(trimmed), std::string::npos);
  }
}

// The tool id decides only whether a probe is allowed; nothing in the request may reveal which
// tool was chosen. The key is the same in each call because the headers are compared whole,
// authorization included.
TEST(ProbeConsole, AcceptedToolsSendIdenticalRequests) {
  HttpsTestServer server(testing::shared_ca());
  server.on("/v1/models", Reply::json(200, R"({"data":[{"id":"m1"}]})"));
  ConsoleProcess console(gateway_options(server.origin(), {"--actor", kActor}));
  for (const char* tool : {"codex", "claude-desktop", "grok"}) {
    EXPECT_EQ(shown(console.call("test_tool_connection", {{"toolId", tool}, {"apiKey", "sk-same-key-1"}})),
              R"(ok {"message":"VELMAR 连接与密钥验证成功","models":["m1"]})");
  }
  const auto sent = server.requests();
  // Must hold before sent[0] serves as the reference below; three also means that no probe was
  // repeated or answered from an earlier result.
  ASSERT_EQ(sent.size(), 3U);
  for (const RecordedRequest& r : sent) {
    EXPECT_EQ(r.method, sent[0].method);
    EXPECT_EQ(r.target, sent[0].target);
    EXPECT_EQ(r.headers, sent[0].headers);
    EXPECT_EQ(r.body, sent[0].body);
  }
  // Each probe is a client of its own: a connection each.
  EXPECT_EQ(server.tls_connections(), 3U);
  EXPECT_EQ(console.finish(), 0);
}

TEST(ProbeConsole, NoGatewayMeansNoConnection) {
  const std::string origin = testing::unreachable_origin();
  const std::string key = "sk-unreachable-42";
  // An origin that cannot be reached, one with plain http and one with a malformed host all give
  // the same answer. The origin is a start option, so each needs a console of its own.
  for (const std::string& o : std::vector<std::string>{origin, "http://127.0.0.1:9", "https://bad host"}) {
    ConsoleProcess console(gateway_options(o), testing::StandardError::capture);
    EXPECT_EQ(shown(console.call("test_tool_connection", {{"toolId", "codex"}, {"apiKey", key}})),
              "error 无法连接 VELMAR，请检查网络")
        << o;
    // A failed probe is an ordinary answer: the console still exits with 0.
    EXPECT_EQ(console.finish(), 0);
    EXPECT_EQ(console.stderr_text().find(key), std::string::npos);
  }
}

}  // namespace
}  // namespace velmar
