/*
 * Runs the gateway client, the connection probe and the curl loader against local HTTPS servers,
 * checking both what the caller gets back and what the server saw. A test registers replies by
 * path with on(), makes its calls, then reads the recorded requests and connection counts, so a
 * refusal can be shown to have sent nothing. Results are flattened to one string by describe(),
 * which lets tables compare success, message and status together. The servers and the clients'
 * settings share one test CA; without it in the settings the handshake fails.
 */
#include "native/gateway/client.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "native/gateway/curl_library.hpp"
#include "native/gateway/probe.hpp"
#include "native/support/i18n.hpp"
#include "tests/support/https_test_server.hpp"

namespace velmar::gateway {
namespace {

using testing::HttpsTestServer;
using testing::RecordedRequest;
using testing::Reply;
using testing::TestCa;

// The extra CA file is what lets a client accept the test server's certificate; the "untrusted
// certificate" case further down leaves it out on purpose.
Settings settings_for(const std::string& origin) {
  Settings s;
  s.gateway_origin = origin;
  s.extra_ca_file = testing::shared_ca().ca_file();
  return s;
}

// Turns a failed create() into an exception carrying its reason, so a test stops there instead of
// dereferencing an empty result. The pointer is moved out because a unique_ptr cannot be copied.
std::unique_ptr<VelmarClient> client_for(const std::string& origin, Timeouts timeouts = {}) {
  auto client = VelmarClient::create(settings_for(origin), timeouts);
  if (!client) throw std::runtime_error(client.error());
  return std::move(*client);
}

// Tests the Result, not the JSON inside it, so a successful null reads "ok null". An error without
// an HTTP status ends in "status none", which separates local and transport failures from answers
// the gateway gave, such as "status 404".
std::string describe(const GatewayResult& r) {
  if (r) return "ok " + r->dump();
  return "error " + r.error().message + " status " +
         (r.error().status ? std::to_string(*r.error().status) : std::string("none"));
}

// Common start of the transport failure messages. The detail after it depends on the cause, so
// tests compare this prefix and not the whole text.
const std::string kNoConnection = "无法连接 VELMAR：";

// With position 0, rfind can match only at the very start and does not search the rest of the
// string.
bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// GoogleTest builds a new fixture object for each test, so recorded requests, registered replies
// and connection counts start out empty.
class Client : public ::testing::Test {
 protected:
  // Must stay declared before the client: members are initialised in this order and the client
  // needs the server's origin. Destruction runs in reverse, so the client goes first.
  HttpsTestServer server{testing::shared_ca()};
  std::unique_ptr<VelmarClient> client = client_for(server.origin());
};

TEST_F(Client, RefusesPathsThatLeaveTheApiBaseAndSendsNothing) {
  // Two kinds of path are refused: those with a ".." segment, wherever it stands, and those
  // containing "://", even when it appears only in the query as in the last entry.
  for (const char* path : {"keys/../admin", "..", "keys/..", "https://evil.example/x", "a://b", "x?next=http://y"}) {
    EXPECT_EQ(describe(client->get(path, "tok")), "error 请求路径不合法 status none") << path;
    EXPECT_EQ(describe(client->post(path, Json::object(), "")), "error 请求路径不合法 status none") << path;
  }
  EXPECT_TRUE(server.requests().empty());
  // Zero TCP connections is stronger than zero requests: the path is rejected before the client
  // even connects.
  EXPECT_EQ(server.tcp_connections(), 0U);
}

// Any number of leading slashes is dropped before the path is joined to the base with a single
// one, so "///user/profile" and "user/profile" give the same target. An empty path keeps the
// joining slash and gives "/api/v1/". The query passes through unchanged.
TEST_F(Client, BuildsTheUrlFromTheApiBaseWithoutLeadingSlashes) {
  server.on("/api/v1/user/profile", Reply::json(200, R"({"ok":true})"));
  struct Case {
    const char* path;
    const char* target;
  } cases[] = {
      {"user/profile", "/api/v1/user/profile"},
      {"/user/profile", "/api/v1/user/profile"},
      {"///user/profile", "/api/v1/user/profile"},
      {"keys?page=1&page_size=100", "/api/v1/keys?page=1&page_size=100"},
      {"", "/api/v1/"},
      {"/", "/api/v1/"},
  };
  // The answers are ignored because some of these targets have no registered reply; only the
  // recorded request target matters.
  for (const Case& c : cases) (void)client->get(c.path, "");
  const auto seen = server.requests();
  // Has to be an ASSERT: the loop below uses the index of a request to look up its case.
  ASSERT_EQ(seen.size(), std::size(cases));
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].target, cases[i].target) << cases[i].path;
  EXPECT_EQ(client->api_base(), server.origin() + "/api/v1");
}

TEST_F(Client, SendsMethodHeadersAndCompactJsonBodies) {
  server.on("/api/v1/keys/7", Reply::json(200, R"({"data":{"done":1}})"));
  // Members are out of order and spaced on purpose, so the comparison with the compact text below
  // proves that the body is serialised again with sorted keys.
  const Json body = Json::parse(R"({ "name": "键", "b": [1, 2], "a": {"x": null} })");
  const std::string token(40, 't');
  EXPECT_EQ(describe(client->get("keys/7", "")), R"(ok {"done":1})");
  EXPECT_EQ(describe(client->post("keys/7", body, token)), R"(ok {"done":1})");
  EXPECT_EQ(describe(client->put("keys/7", body, token)), R"(ok {"done":1})");
  EXPECT_EQ(describe(client->del("keys/7", token)), R"(ok {"done":1})");
  // std::nullopt means no body at all, so this POST must also go out without a content type,
  // unlike the one above.
  EXPECT_EQ(describe(client->request(Method::post, "keys/7", std::nullopt, "")), R"(ok {"done":1})");

  const auto seen = server.requests();
  // The checks below go by position: 0 is the GET, 1 the POST, 2 the PUT, 3 the DELETE and 4 the
  // POST without a body.
  ASSERT_EQ(seen.size(), 5U);
  const char* methods[] = {"GET", "POST", "PUT", "DELETE", "POST"};
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const RecordedRequest& r = seen[i];
    EXPECT_EQ(r.method, methods[i]);
    EXPECT_EQ(r.header("accept"), "application/json");
    EXPECT_EQ(r.header("user-agent"), "VELMAR-Deruzev/0.1.0");
    EXPECT_FALSE(r.has_header("cookie"));
  }
  // No token, no Authorization header; a token is sent unchanged after "Bearer ".
  EXPECT_FALSE(seen[0].has_header("authorization"));
  EXPECT_FALSE(seen[4].has_header("authorization"));
  for (std::size_t i : {1U, 2U, 3U}) EXPECT_EQ(seen[i].header("authorization"), "Bearer " + token);
  // Bodies: compact JSON with members in ascending order, typed as JSON.
  const std::string compact = R"({"a":{"x":null},"b":[1,2],"name":"键"})";
  EXPECT_EQ(seen[1].body, compact);
  EXPECT_EQ(seen[2].body, compact);
  EXPECT_EQ(seen[1].header("content-type"), "application/json");
  EXPECT_EQ(seen[2].header("content-type"), "application/json");
  for (std::size_t i : {0U, 3U, 4U}) {
    EXPECT_TRUE(seen[i].body.empty());
    EXPECT_FALSE(seen[i].has_header("content-type"));
  }
}

// On success the value of "data" is returned alone, or the whole document if there is no "data";
// "code" and "message" are ignored. On an error status the text comes from "message", then from
// "error.message", then from a general phrase, with the HTTP status appended. A success status
// with an unreadable body is an error that carries no status.
TEST_F(Client, UnwrapsTheEnvelopeAndTurnsRefusalsIntoTexts) {
  struct Case {
    const char* name;
    Reply reply;
    std::string expected;
  };
  const std::string html = "<html><body>Bad gateway</body></html>";
  // A "message" that is present but not text blocks the fallback: with 42 or null the general
  // phrase is used although "error.message" is there. An empty string counts as text and leaves
  // just the status suffix. In the two cut cases the body shown is valid JSON, yet it must not be
  // used: the 200 becomes unreadable data and the 500 does not quote "half".
  const Case cases[] = {
      {"envelope", Reply::json(200, R"({"code":0,"data":{"id":1}})"), R"(ok {"id":1})"},
      {"data null", Reply::json(200, R"({"code":0,"data":null})"), "ok null"},
      {"data text", Reply::json(200, R"({"data":"x","message":"ignored"})"), R"(ok "x")"},
      {"array", Reply::json(200, "[1, 2]"), "ok [1,2]"},
      {"no data", Reply::json(200, R"({"items":[]})"), R"(ok {"items":[]})"},
      {"number", Reply::json(201, " 42 "), "ok 42"},
      {"empty 200", Reply::json(200, ""), "error VELMAR 返回了无法解析的数据 status none"},
      {"empty 204", Reply::json(204, ""), "error VELMAR 返回了无法解析的数据 status none"},
      {"html 200", Reply::json(200, html), "error VELMAR 返回了无法解析的数据 status none"},
      {"trailing text", Reply::json(200, R"({"data":1} x)"), "error VELMAR 返回了无法解析的数据 status none"},
      {"cut 200", Reply{200, R"({"data":1})", {}, {}, false, true}, "error VELMAR 返回了无法解析的数据 status none"},
      {"message", Reply::json(404, R"({"message":"密钥不存在"})"), "error 密钥不存在（HTTP 404） status 404"},
      {"error.message", Reply::json(500, R"({"error":{"message":"内部错误"}})"),
       "error 内部错误（HTTP 500） status 500"},
      {"message not text", Reply::json(400, R"({"message":42,"error":{"message":"no"}})"),
       "error 请求失败（HTTP 400） status 400"},
      {"message null", Reply::json(400, R"({"message":null,"error":{"message":"no"}})"),
       "error 请求失败（HTTP 400） status 400"},
      {"error text", Reply::json(403, R"({"error":"forbidden"})"), "error 请求失败（HTTP 403） status 403"},
      {"html 502", Reply::json(502, html), "error 请求失败（HTTP 502） status 502"},
      {"empty message", Reply::json(401, R"({"message":""})"), "error （HTTP 401） status 401"},
      {"array 409", Reply::json(409, R"(["message"])"), "error 请求失败（HTTP 409） status 409"},
      {"empty 500", Reply::json(500, ""), "error 请求失败（HTTP 500） status 500"},
      {"cut 500", Reply{500, R"({"message":"half"})", {}, {}, false, true}, "error 请求失败（HTTP 500） status 500"},
      {"redirect without location", Reply::json(302, R"({"message":"moved"})"), "error moved（HTTP 302） status 302"},
  };
  // Registering the same path again replaces the previous reply, so one route serves the whole
  // table.
  for (const Case& c : cases) {
    server.on("/api/v1/answer", c.reply);
    EXPECT_EQ(describe(client->get("answer", "secret-token")), c.expected) << c.name;
  }
}

// The gateway's own message is quoted cut to 300 whole characters, "…"
// marking the cut; the rest of the text is as always.
TEST_F(Client, LongMessagesAreCutToWholeCharacters) {
  // Needed because std::string's fill constructor repeats a single char, while "键" takes three
  // bytes in UTF-8.
  auto repeat = [](const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
  };
  struct Case {
    const char* name;
    std::string body;
    std::string expected;
  };
  const std::string megabyte(std::size_t{1} << 20U, 'a');
  // The limit counts characters, not bytes: 300 times "键" is 900 bytes and stays whole without
  // "…". In the last case 299 letters plus "键" make exactly 300 characters, so "😀" is dropped; a
  // cut at 300 bytes would have split "键", which occupies bytes 300 to 302.
  const Case cases[] = {
      {"1 MB message", R"({"message":")" + megabyte + R"("})",
       "error " + std::string(300, 'a') + "…（HTTP 400） status 400"},
      {"1 MB error.message", R"({"error":{"message":")" + megabyte + R"("}})",
       "error " + std::string(300, 'a') + "…（HTTP 400） status 400"},
      {"300 characters", R"({"message":")" + repeat("键", 300) + R"("})",
       "error " + repeat("键", 300) + "（HTTP 400） status 400"},
      {"301 characters", R"({"message":")" + repeat("键", 301) + R"("})",
       "error " + repeat("键", 300) + "…（HTTP 400） status 400"},
      {"the cut between two wide characters", R"({"message":")" + std::string(299, 'a') + "键😀" + R"("})",
       "error " + std::string(299, 'a') + "键…（HTTP 400） status 400"},
  };
  for (const Case& c : cases) {
    server.on("/api/v1/answer", Reply::json(400, c.body));
    EXPECT_EQ(describe(client->get("answer", "secret-token")), c.expected) << c.name;
  }
}

TEST(ClientTransport, FailuresBeforeAnAnswerAreConnectionFailures) {
  HttpsTestServer server(testing::shared_ca());
  server.on("/api/v1/me", Reply::json(200, "{}"));
  const std::string https_origin = server.origin();
  // Same port as the HTTPS server with only the scheme changed, so something is listening and a
  // plain request would have somewhere to arrive.
  const std::string http_origin = "http://127.0.0.1:" + std::to_string(server.port());

  // A port where nothing listens: bind one, then close it again.
  const std::string closed_origin = testing::unreachable_origin();

  Settings untrusted;  // the test CA is not trusted
  untrusted.gateway_origin = https_origin;

  struct Case {
    const char* name;
    Result<std::unique_ptr<VelmarClient>> client;
  };
  Case cases[] = {
      {"http origin", VelmarClient::create(settings_for(http_origin))},
      {"nothing listening", VelmarClient::create(settings_for(closed_origin))},
      {"untrusted certificate", VelmarClient::create(untrusted)},
      {"unparsable origin", VelmarClient::create(settings_for("https://exa mple"))},
  };
  for (Case& c : cases) {
    // Creation succeeds even for an origin that cannot be parsed. A bad origin shows up only as a
    // connection failure on the first call.
    ASSERT_TRUE(c.client) << c.name;
    auto r = (*c.client)->get("me", "secret-token-value");
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(starts_with(r.error().message, kNoConnection)) << c.name << ": " << r.error().message;
    // The message must be longer than the prefix, meaning that some reason follows it.
    EXPECT_GT(r.error().message.size(), kNoConnection.size()) << c.name;
    EXPECT_FALSE(r.error().status) << c.name;
    // The token must not leak into an error text that may be shown or logged.
    EXPECT_EQ(r.error().message.find("secret-token-value"), std::string::npos) << c.name;
  }
  // The http origin reached the port, but no request was ever sent in the clear
  // (and the TLS handshake with the untrusted client never completed).
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(server.tls_connections(), 0U);
}

TEST(ClientSetup, ExtraCasAreTrustedOnEveryNewConnection) {
  HttpsTestServer server(testing::shared_ca());
  Reply closing = Reply::json(200, R"({"data":1})");
  // Ends the connection after each answer, so the three calls need three handshakes. This shows
  // that the extra CAs are applied to every new connection and not just to the first one.
  closing.headers.emplace_back("Connection", "close");
  server.on("/api/v1/closing", closing);
  auto client = client_for(server.origin());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(describe(client->get("closing", "")), "ok 1");
  EXPECT_EQ(server.tls_connections(), 3U);
}

// Covers a file that does not exist and one that exists but holds no certificate. Both make
// create() fail at once with a reason, before any request is attempted.
TEST(ClientSetup, AnUnreadableCaFileFailsConstruction) {
  const std::string not_pem = testing::shared_ca().ca_file() + ".txt";
  // The stream is a temporary destroyed at the end of this statement, so the text is flushed and
  // the file closed before create() reads it.
  std::ofstream(not_pem) << "not a certificate\n";
  for (const std::string& file : {testing::shared_ca().ca_file() + ".missing", not_pem}) {
    Settings s = settings_for("https://127.0.0.1:1");
    s.extra_ca_file = file;
    auto client = VelmarClient::create(s);
    ASSERT_FALSE(client) << file;
    EXPECT_TRUE(starts_with(client.error(), "HTTP 客户端初始化失败：")) << client.error();
    EXPECT_GT(client.error().size(), std::string("HTTP 客户端初始化失败：").size());
  }
  std::remove(not_pem.c_str());
}

TEST(ClientSetup, TheHttpLibraryLoadsByItsNameOrSaysWhyNot) {
  const auto loaded = transfer::curl_library();
  ASSERT_TRUE(loaded) << loaded.error();
  // The first star unwraps the Result, the second follows the pointer to the function table it
  // holds.
  const transfer::CurlLibrary& curl = **loaded;
  const bool complete = curl.global_init != nullptr && curl.easy_setopt != nullptr && curl.url_get != nullptr &&
                        curl.free != nullptr && curl.ssl_ctx_get_cert_store != nullptr;
  EXPECT_TRUE(complete);
  // A library that is not there, and one that is not libcurl: the loader's
  // words, naming what is missing.
  const struct {
    // The second column is the text the error must contain. A library that cannot be opened is
    // named itself; libz opens, but lacks curl's symbols, so the missing function is named.
    const char* library;
    const char* named;
  } refused[] = {{"libvelmar-no-such-library.so.0", "libvelmar-no-such-library.so.0"},
                 {"libz.so.1", "curl_global_init"}};
  for (const auto& c : refused) {
    const auto other = transfer::load_curl_library(c.library);
    ASSERT_FALSE(other) << c.library;
    EXPECT_NE(other.error().find(c.named), std::string::npos) << other.error();
  }
}

// The key probe's set-up failures keep their reason: the loader's words for
// a library that cannot be loaded, and why extra CAs cannot be added to a
// TLS library that is not OpenSSL. Nothing is sent.
TEST(ProbeSetup, AFailureKeepsItsReason) {
  HttpsTestServer server(testing::shared_ca());
  const std::string key = "sk-probe-0123456789";
  const auto missing = transfer::load_curl_library("libvelmar-no-such-library.so.0");
  ASSERT_FALSE(missing);
  // Wraps the loader's text in the result type the probe accepts, so the probe sees a failed load
  // without the real library being affected.
  const Result<const transfer::CurlLibrary*> not_loaded = fail(missing.error());
  const auto loaded = transfer::curl_library();
  ASSERT_TRUE(loaded) << loaded.error();
  // Works on a copy of the function table. Clearing the pointer in the shared one would break the
  // later calls that use the loaded library.
  transfer::CurlLibrary other_tls = **loaded;
  other_tls.ssl_ctx_get_cert_store = nullptr;
  // Points at the local copy, which therefore has to outlive the probes below.
  const Result<const transfer::CurlLibrary*> not_openssl = &other_tls;

  // Uses EXPECT rather than ASSERT because a failing ASSERT returns without a value, which does
  // not compile in a lambda that returns a string.
  const auto probe = [&](const Result<const transfer::CurlLibrary*>& library) {
    auto answer = test_tool_connection(settings_for(server.origin()), key, {}, library);
    EXPECT_FALSE(answer);
    return answer ? std::string("ok") : answer.error();
  };
  EXPECT_EQ(probe(not_loaded), "无法初始化连接测试：" + missing.error());
  EXPECT_NE(missing.error().find("libvelmar-no-such-library.so.0"), std::string::npos) << missing.error();
  EXPECT_EQ(probe(not_openssl), "无法初始化连接测试：HTTP 库所用的 TLS 库不是 OpenSSL，无法添加额外的证书颁发机构");
  {
    // The language changes only until the end of this block. The probe's own words are translated,
    // while the loader's reason is passed on as it was given.
    const i18n::LanguageScope english(i18n::Language::en);
    EXPECT_EQ(probe(not_loaded), "Could not set up the connection test: " + missing.error());
    EXPECT_EQ(probe(not_openssl),
              "Could not set up the connection test: the HTTP library's TLS library is not OpenSSL, so the extra "
              "CAs cannot be added");
  }
  // The library as it is: the probe is set up and asks the server.
  server.on("/v1/models", Reply::json(200, R"({"data":[{"id":"m1"}]})"));
  const auto answered = test_tool_connection(settings_for(server.origin()), key, {}, loaded);
  ASSERT_TRUE(answered) << answered.error();
  EXPECT_EQ(answered->models, std::vector<std::string>{"m1"});
  // The count covers the whole test, so a total of one also proves that the four failed probes
  // above sent nothing.
  EXPECT_EQ(server.requests().size(), 1U);
}

TEST(ClientTransport, GivesUpOnAServerThatNeverAnswers) {
  HttpsTestServer server(testing::shared_ca());
  // The first of the two flags makes the server hold back its answer; the second is the one used
  // for cut replies.
  server.on("/api/v1/slow", Reply{200, "{}", {}, {}, true, false});
  server.on("/api/v1/ready", Reply::json(200, "{}"));
  auto client = client_for(server.origin(), Timeouts{std::chrono::milliseconds(2000), std::chrono::milliseconds(400)});
  // Set up a kept connection first (a first connection on a busy machine may
  // itself take longer than the short limit), so the late part is the answer.
  bool ready = false;
  // Stops at the first success and gives up after 20 attempts, so a slow first handshake does not
  // fail the test.
  for (int i = 0; i < 20 && !ready; ++i) ready = client->get("ready", "").has_value();
  ASSERT_TRUE(ready);
  auto r = client->get("slow", "");
  ASSERT_FALSE(r);
  EXPECT_TRUE(starts_with(r.error().message, kNoConnection)) << r.error().message;
  EXPECT_FALSE(r.error().status);
  // The request did reach the server, so the failure comes from waiting for the answer and not
  // from connecting.
  EXPECT_EQ(server.requests().back().path, "/api/v1/slow");
}

TEST(ClientTransport, RefusesATokenThatWouldBreakTheHeader) {
  HttpsTestServer server(testing::shared_ca());
  auto client = client_for(server.origin());
  // The explicit length of 7 keeps the NUL and what follows it; built from the literal alone, the
  // string would end at "abc". A line break in the token would end the Authorization header and
  // start another one.
  for (std::string token : {std::string("abc\r\nX-Admin: 1"), std::string("abc\ndef"), std::string("abc\0def", 7)}) {
    auto r = client->get("me", token);
    ASSERT_FALSE(r);
    EXPECT_TRUE(starts_with(r.error().message, kNoConnection)) << r.error().message;
    // The error text must not repeat the refused token.
    EXPECT_EQ(r.error().message.find("X-Admin"), std::string::npos);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(ClientRedirects, FollowsOnlyWithinTheGatewayOrigin) {
  HttpsTestServer server(testing::shared_ca());
  HttpsTestServer elsewhere(testing::shared_ca());
  auto client = client_for(server.origin());
  server.on("/api/v1/new", Reply::json(200, R"({"data":"arrived"})"));
  server.on("/api/v1/keep", Reply::redirect(307, "/api/v1/new"));
  server.on("/api/v1/see-other", Reply::redirect(303, server.origin() + "/api/v1/new"));
  // A relative target is resolved against the path of the request, so "new" from /api/v1/found
  // becomes /api/v1/new.
  server.on("/api/v1/found", Reply::redirect(302, "new"));
  server.on("/api/v1/away", Reply::redirect(307, elsewhere.origin() + "/api/v1/new"));
  server.on("/api/v1/away-http",
            Reply::redirect(308, "http://127.0.0.1:" + std::to_string(server.port()) + "/api/v1/new"));
  server.on("/api/v1/loop", Reply::redirect(307, "/api/v1/loop"));
  // Never expected in a result: "leaked" would appear only if the client followed the redirect to
  // the other server.
  elsewhere.on("/api/v1/new", Reply::json(200, R"({"data":"leaked"})"));

  const Json body = {{"refresh_token", "R"}};
  // 307 repeats the POST with its body and token.
  EXPECT_EQ(describe(client->post("keep", body, "tok")), R"(ok "arrived")");
  // 303 and a POST on 302 turn into a GET without a body.
  EXPECT_EQ(describe(client->post("see-other", body, "tok")), R"(ok "arrived")");
  EXPECT_EQ(describe(client->post("found", body, "tok")), R"(ok "arrived")");
  auto seen = server.requests();
  // Three calls with one redirect each make six requests. Even positions hold the original POSTs,
  // odd ones the requests that followed: 1 for the 307, 3 for the 303 and 5 for the 302.
  ASSERT_EQ(seen.size(), 6U);
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].path, "/api/v1/new");
  EXPECT_EQ(seen[1].body, R"({"refresh_token":"R"})");
  EXPECT_EQ(seen[1].header("authorization"), "Bearer tok");
  for (std::size_t i : {3U, 5U}) {
    EXPECT_EQ(seen[i].method, "GET");
    EXPECT_EQ(seen[i].path, "/api/v1/new");
    EXPECT_TRUE(seen[i].body.empty());
  }

  // Another port, or another scheme: the 3xx answer itself is the result.
  EXPECT_EQ(describe(client->post("away", body, "tok")), "error 请求失败（HTTP 307） status 307");
  EXPECT_EQ(describe(client->get("away-http", "tok")), "error 请求失败（HTTP 308） status 308");
  // The other server is not even connected to, so neither the token nor the body can have reached
  // it.
  EXPECT_EQ(elsewhere.tcp_connections(), 0U);
  EXPECT_TRUE(elsewhere.requests().empty());

  // At most five redirects are followed.
  const std::size_t before = server.requests().size();
  auto looped = client->get("loop", "tok");
  ASSERT_FALSE(looped);
  EXPECT_TRUE(starts_with(looped.error().message, kNoConnection)) << looped.error().message;
  // Six is the first request plus the five redirects followed; the next redirect ends the call as
  // a connection failure, not as a 307 answer.
  EXPECT_EQ(server.requests().size() - before, 6U);
}

TEST(ClientConnections, SequentialCallsFromManyThreadsShareOneConnection) {
  HttpsTestServer server(testing::shared_ca());
  server.on("/api/v1/auth/me", Reply::json(200, R"({"data":{"id":1}})"));
  auto client = client_for(server.origin());
  for (int i = 0; i < 6; ++i) {
    // Joining at once keeps the calls from overlapping. Each runs on a new thread, so a single TLS
    // connection at the end shows that the kept connection belongs to the client and survives the
    // thread that opened it.
    std::thread([&] { EXPECT_EQ(describe(client->get("auth/me", "tok")), R"(ok {"id":1})"); }).join();
  }
  EXPECT_EQ(server.requests().size(), 6U);
  EXPECT_EQ(server.tls_connections(), 1U);
}

TEST(ClientConnections, ConcurrentCallsEachGetTheirAnswer) {
  HttpsTestServer server(testing::shared_ca());
  // Sends the request body back as "data", so call number 2 must get {"n":2} and a mix-up between
  // threads would be visible. The delay holds the answers long enough for the four calls to
  // overlap.
  server.on("/api/v1/echo", [](const RecordedRequest& r) {
    Reply reply = Reply::json(200, R"({"data":)" + r.body + "}");
    reply.delay = std::chrono::milliseconds(150);
    return reply;
  });
  auto client = client_for(server.origin());
  // Sized in advance so that each thread writes its own element; nothing is reallocated and no
  // lock is needed.
  std::vector<std::string> answers(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    // The index is captured by value because the loop goes on changing it; the rest is captured by
    // reference and stays valid until the joins below.
    threads.emplace_back([&, i] { answers[i] = describe(client->post("echo", Json{{"n", i}}, "tok")); });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < answers.size(); ++i) {
    EXPECT_EQ(answers[i], R"(ok {"n":)" + std::to_string(i) + "}");
  }
  // Afterwards the connections opened for the overlap are kept and reused.
  const std::size_t opened = server.tls_connections();
  // An upper bound only, since a call that starts late may reuse a connection that another has
  // already finished with.
  EXPECT_LE(opened, answers.size());
  for (int i = 0; i < 3; ++i) (void)client->post("echo", Json{{"n", i}}, "tok");
  EXPECT_EQ(server.tls_connections(), opened);
}

}  // namespace
}  // namespace velmar::gateway
