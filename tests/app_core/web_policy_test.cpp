/*
 * Fixes the rules for what the page may load and say: which addresses count as the app's own, how
 * bridge messages are read and answered, what an event script looks like, which files are served
 * and what the content policy contains. The tests share no state; they pass literal text to free
 * functions and compare what comes back.
 */
#include "native/app/web_policy.hpp"

#include <gtest/gtest.h>

#include <string>

#include "native/app/assets.hpp"

namespace velmar::app {
namespace {

TEST(AppOrigin, OnlyTheAppsOwnSchemeHostAndPortMatch) {
  struct Case {
    const char* url;
    bool same;
  };
  const Case cases[] = {
      {"app://app/index.html", true},
      {"app://app/", true},
      {"app://app", true},
      {"APP://APP/x.js?x=1#y", true},
      {"app://user@app/index.html", true},
      {"app://app:80/index.html", false},
      {"app://app.evil/index.html", false},
      {"app://evil/index.html", false},
      {"app://evil@app.evil/", false},
      {"https://app/index.html", false},
      {"http://127.0.0.1:8080/", false},
      {"file:///index.html", false},
      {"about:blank", false},
      {"data:text/html,hi", false},
      {"javascript:alert(1)", false},
      {"app:/app/index.html", false},
      {"", false},
      {"app://", false},
      {"app://app:99999/", false},
      {"app://app:8x/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_app_origin(c.url), c.same) << c.url;
}

TEST(AppOrigin, ParsesPortsAndIpv6Hosts) {
  EXPECT_EQ(origin_of("https://Example.COM:8443/a"), (Origin{"https", "example.com", 8443}));
  // The brackets stay part of the host, so the colons inside them are not taken for the start of a
  // port.
  EXPECT_EQ(origin_of("http://[::1]:9/"), (Origin{"http", "[::1]", 9}));
  // A missing port is -1; the usual port of http is not filled in.
  EXPECT_EQ(origin_of("http://[::1]/"), (Origin{"http", "[::1]", -1}));
  EXPECT_FALSE(origin_of("http://[::1/"));
}

TEST(BridgeMessage, CallsAreReadAndMalformedOnesAreRefusedWithText) {
  auto call = parse_bridge_message(R"({"command":"install_tool","args":{"toolId":"codex"}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->command, "install_tool");
  EXPECT_EQ(call->args, (Json{{"toolId", "codex"}}));

  // Absent or null arguments are an empty object; other values are passed on
  // for the dispatcher's own argument error.
  EXPECT_EQ(parse_bridge_message(R"({"command":"x"})")->args, Json::object());
  EXPECT_EQ(parse_bridge_message(R"({"command":"x","args":null})")->args, Json::object());
  EXPECT_EQ(parse_bridge_message(R"({"command":"x","args":5})")->args, Json(5));

  // Three kinds of refusal: text that is not JSON, such as "{"; JSON that is not an object, such
  // as 42 or null; and objects whose command is missing or not a string.
  for (const char* bad : {"", "{", "42", "\"text\"", "[]", "{\"command\":5}", "{\"args\":{}}", "null"}) {
    auto refused = parse_bridge_message(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_FALSE(refused.error().empty());
  }
}

TEST(BridgeMessage, RepliesCarryTheResultOrTheErrorText) {
  EXPECT_EQ(reply_text(OrderedJson(nullptr)), R"({"ok":null})");
  // "zeta" is put in before "alpha" and must stay first; a sorting JSON type would swap them.
  OrderedJson record = OrderedJson::object();
  record["zeta"] = 1;
  record["alpha"] = "二";
  EXPECT_EQ(reply_text(record), R"({"ok":{"zeta":1,"alpha":"二"}})");
  EXPECT_EQ(reply_text(Result<OrderedJson>(fail("读取会话失败：x"))), R"({"error":"读取会话失败：x"})");
}

TEST(BridgeEvent, ScriptIsPlainJsonEvenForHostileText) {
  OrderedJson payload = OrderedJson::object();
  // Holds a closing script tag, a line separator that older JavaScript did not allow inside a
  // string, and quotes that would end the string early if left unescaped.
  payload["error"] = "</script>\u2028\"); alert(1); (\"";
  const std::string script = event_script("oauth://completed", payload);
  // rfind from position 0 tests the beginning only. The part before && makes the script do nothing
  // on a page that has not defined the function.
  EXPECT_EQ(script.rfind("window.__VELMAR_EMIT__ && window.__VELMAR_EMIT__(\"oauth://completed\", ", 0), 0U);
  // ensure_ascii: no raw line separators, quotes escaped.
  EXPECT_EQ(script.find("\u2028"), std::string::npos);
  EXPECT_NE(script.find(R"(\"); alert(1); (\")"), std::string::npos);
}

TEST(Assets, IndexIsServedForTheRootAndEveryFileHasAType) {
  const Asset* index = find_asset("/");
  ASSERT_NE(index, nullptr);
  EXPECT_STREQ(index->path, "/index.html");
  EXPECT_STREQ(index->content_type, "text/html; charset=utf-8");
  // Query and fragment are cut off before the lookup, which gives the very same asset.
  EXPECT_EQ(find_asset("/index.html?x=1#top"), index);
  EXPECT_EQ(find_asset("/no-such-file.js"), nullptr);
  // The path is looked up as written; ".." is not resolved to a file that exists.
  EXPECT_EQ(find_asset("/../index.html"), nullptr);
  for (const Asset& asset : embedded_assets()) {
    EXPECT_NE(std::string(asset.content_type), "") << asset.path;
    EXPECT_EQ(asset.path[0], '/');
  }
}

TEST(ContentSecurityPolicy, AllowsOnlyTheAppsOwnOriginAndNoInlineScript) {
  const std::string csp = kContentSecurityPolicy;
  // The semicolon after script-src 'self' is part of the search: a further source, such as
  // 'unsafe-inline', would come before it and make the search fail. Styles do allow inline text.
  for (const char* part : {"default-src 'self'", "script-src 'self';", "style-src 'self' 'unsafe-inline'",
                           "img-src 'self' data:", "connect-src 'none'", "object-src 'none'"}) {
    EXPECT_NE(csp.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
}

}  // namespace
}  // namespace velmar::app
