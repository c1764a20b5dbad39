#include "native/app/page_bridge.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "native/app/scheme_answer.hpp"
#include "native/app/services.hpp"
#include "native/app/shell_options.hpp"
#include "native/app/web_policy.hpp"
#include "native/support/i18n.hpp"
#include "tests/app_core/main_loop.hpp"

namespace velmar::app {
namespace {

// The order of the members matters: the services and the bridge hold posters that capture the
// address of loop, so loop is built first and destroyed last. The bridge refers to the dispatcher
// inside services and therefore comes after it.
class PageBridgeTest : public ::testing::Test {
 protected:
  MainLoop loop;
  std::unique_ptr<AppServices> services = std::move(*build_services(
      Settings{}, platform::Environment{},
      BackendParts{loop.poster(), [](const platform::Environment&) { return std::make_unique<NoChooser>(); }}));
  PageBridge bridge{*services->dispatcher, loop.poster()};
  std::vector<std::string> replies;

  // Replies are appended, not overwritten, so the size of replies shows whether a call was
  // answered too early, twice or not at all.
  void call(std::optional<std::string_view> url, std::optional<std::string_view> message) {
    bridge.call(url, message, [this](const std::string& text) { replies.push_back(text); });
  }
};

TEST_F(PageBridgeTest, RefusedCallsAreAnsweredAtOnceWithTheirText) {
  const std::string good = R"({"command":"cancel_browser_login"})";
  struct Case {
    std::optional<std::string_view> url;
    std::optional<std::string_view> message;
    const char* reply = nullptr;
  };
  // The first three carry a good message, so only the URL can be the reason for refusal; app.evil
  // shows that a host merely starting with "app" does not pass. The last three come from the right
  // page and fail on the message: absent, not an object, and a command that is not a string.
  const Case cases[] = {
      {std::nullopt, good, R"({"error":"只接受应用自身页面的调用"})"},
      {"https://evil.example/", good, R"({"error":"只接受应用自身页面的调用"})"},
      {"app://app.evil/index.html", good, R"({"error":"只接受应用自身页面的调用"})"},
      {"app://app/index.html", std::nullopt, R"({"error":"桥接消息必须是 JSON 文本"})"},
      {"app://app/index.html", "[1]", R"({"error":"桥接消息不是 JSON 对象"})"},
      {"app://app/index.html", R"({"command":7})", R"({"error":"桥接消息缺少字符串形式的命令名"})"},
  };
  for (const auto& c : cases) {
    replies.clear();
    call(c.url, c.message);
    ASSERT_EQ(replies.size(), 1U) << c.reply;
    EXPECT_EQ(replies[0], c.reply);
    // An empty queue shows that the reply did not come through the loop and that nothing was left
    // behind to run later.
    EXPECT_TRUE(loop.jobs.empty());
  }
}

TEST_F(PageBridgeTest, DispatchedCallsAreAnsweredOnTheMainLoopOnce) {
  call("app://app/index.html", R"({"command":"cancel_browser_login","args":null})");
  call("app://app/", R"({"command":"no_such_command","args":{}})");
  // Arguments of the wrong kind pass the bridge's own checks and are refused further on, so this
  // error also arrives through the loop.
  call("app://app/", R"({"command":"cancel_browser_login","args":5})");
  // Even the answers the dispatcher gives at once wait for the main loop.
  EXPECT_TRUE(replies.empty());
  loop.run();
  ASSERT_EQ(replies.size(), 3U);
  EXPECT_EQ(replies[0], R"({"ok":null})");
  EXPECT_EQ(replies[1], R"({"error":")" + commands::Dispatcher::not_found("no_such_command") + R"("})");
  // Only the start of the reply is checked, which leaves the wording of this error free to change.
  EXPECT_NE(replies[2].find(R"({"error":")"), std::string::npos);
}

// A message larger than the bound or nested deeper is refused before it is
// read as JSON (a hundred thousand levels would overflow the stack of the
// recursive copies); at the bounds it is dispatched as usual, and a long
// value is quoted cut short.
TEST_F(PageBridgeTest, OversizedAndDeepMessagesAreRefusedBeforeTheyAreRead) {
  constexpr std::size_t kMiB = std::size_t{1024} * 1024;
  const auto holding = [](const std::string& nested) {
    // Adds two levels around the nested value, the message object and its args. So brackets(998)
    // makes exactly 1000 levels and brackets(999) makes 1001.
    return R"({"command":"set_language","args":{"language":"zh","x":)" + nested + "}}";
  };
  const auto brackets = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) about
  // "\"" + std::string.
  const auto quoted = [](const std::string& text) {
    std::string out = "\"";
    out += text;
    out += '"';
    return out;
  };
  // set_language with as many 'x' in its language as make the message `bytes` long.
  const auto long_language = [](std::size_t bytes) {
    const std::string head = R"({"command":"set_language","args":{"language":")";
    const std::string tail = R"("}})";
    // bytes must be at least the length of head and tail together, since the unsigned subtraction
    // would otherwise wrap round to a huge count.
    return head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
  };
  const std::string too_deep = R"({"error":"桥接消息的嵌套超过 1000 层"})";
  const std::string too_large = R"({"error":"桥接消息超过 4 MiB"})";
  struct Case {
    const char* name;
    std::string message;
    std::string reply;
    bool at_once;  // refused before dispatch
  };
  // The run of opening braces is not valid JSON, yet the reply names the depth, which shows that
  // nesting is measured before parsing. Brackets inside a string do not count as levels. At
  // exactly 4 MiB the command itself runs and rejects the language, quoting its first 64
  // characters and an ellipsis.
  const Case cases[] = {
      {"nested 100 000 levels", holding(brackets(100'000)), too_deep, true},
      {"100 000 opening brackets", std::string(100'000, '{'), too_deep, true},
      {"nested 1001 levels", holding(brackets(999)), too_deep, true},
      {"nested 1000 levels, the bound", holding(brackets(998)), R"({"ok":{"language":"zh"}})", false},
      {"brackets in a string", holding(quoted(std::string(100'000, '['))), R"({"ok":{"language":"zh"}})", false},
      {"4 MiB and one byte", long_language(4 * kMiB + 1), too_large, true},
      {"200 MiB", long_language(200 * kMiB), too_large, true},
      {"exactly 4 MiB", long_language(4 * kMiB), R"({"error":"不支持的语言：)" + std::string(64, 'x') + R"(…"})",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    replies.clear();
    call("app://app/index.html", c.message);
    // Counted before the loop runs, this tells a refusal by the bridge from an answer that went
    // through the dispatcher.
    EXPECT_EQ(replies.size(), c.at_once ? 1U : 0U);
    loop.run();
    ASSERT_EQ(replies.size(), 1U);
    EXPECT_EQ(replies[0], c.reply);
  }
  // A refusal is in the language the call is made in.
  replies.clear();
  {
    // Both calls are refused at once, so their texts are made while this scope is alive and no
    // loop.run() is needed.
    const i18n::LanguageScope english(i18n::Language::en);
    call("app://app/index.html", holding(brackets(5000)));
    call("app://app/index.html", long_language(5 * kMiB));
  }
  EXPECT_EQ(replies, (std::vector<std::string>{R"({"error":"The bridge message nests deeper than 1000 levels"})",
                                               R"({"error":"The bridge message is larger than 4 MiB"})"}));
}

// An event's payload: {"n": n}.
OrderedJson payload(int n) {
  OrderedJson p = OrderedJson::object();
  p["n"] = n;
  return p;
}

TEST(PageEvents, WaitUntilThePageIsReadyAndKeepTheirOrder) {
  std::vector<std::string> scripts;
  PageEvents events([&](const std::string& script) { scripts.push_back(script); });
  events.deliver("a", payload(1));
  events.deliver("b", payload(2));
  EXPECT_TRUE(scripts.empty());
  events.page_ready();
  ASSERT_EQ(scripts.size(), 2U);
  // The expected text comes from event_script itself, so the test fixes order and content but not
  // the form of the script.
  EXPECT_EQ(scripts[0], event_script("a", payload(1)));
  EXPECT_EQ(scripts[1], event_script("b", payload(2)));

  events.deliver("c", payload(3));
  EXPECT_EQ(scripts.size(), 3U);
  events.page_loading();  // a reload: wait again
  events.deliver("d", payload(4));
  EXPECT_EQ(scripts.size(), 3U);
  events.page_ready();
  ASSERT_EQ(scripts.size(), 4U);
  EXPECT_EQ(scripts[3], event_script("d", payload(4)));

  events.page_loading();
  events.deliver("e", payload(5));
  // Event e is still waiting here and is dropped. A later page_ready() does not open delivery
  // again, so f is lost too and the count stays at 4.
  events.close();  // the window is gone: nothing more, nothing kept
  events.page_ready();
  events.deliver("f", payload(6));
  EXPECT_EQ(scripts.size(), 4U);
}

TEST(PageEvents, WaitInBoundsAndWithoutAPageOnlyTheLastOfEachNameWaits) {
  std::vector<std::string> scripts;
  PageEvents events([&](const std::string& script) { scripts.push_back(script); });
  // A page that never finishes loading: the oldest events go.
  const int sent = static_cast<int>(PageEvents::kMaxWaiting) + 10;
  // Ten more than fit are sent, so numbers 0 to 9 are pushed out and the first script left is
  // number 10.
  for (int n = 0; n < sent; ++n) events.deliver("a", payload(n));
  EXPECT_EQ(events.waiting(), PageEvents::kMaxWaiting);
  events.page_ready();
  ASSERT_EQ(scripts.size(), PageEvents::kMaxWaiting);
  EXPECT_EQ(scripts.front(), event_script("a", payload(10)));
  EXPECT_EQ(scripts.back(), event_script("a", payload(sent - 1)));

  // The web view let go: of what waited and of what comes, the last of each
  // name, in the order of their last sending.
  scripts.clear();
  events.page_loading();
  events.deliver("a", payload(1));
  events.deliver("b", payload(2));
  events.deliver("a", payload(3));
  // Of a1, b2 and a3 the older a goes, leaving b2 and a3.
  events.page_released();
  EXPECT_EQ(events.waiting(), 2U);
  for (int n = 0; n < 10000; ++n) events.deliver("c", payload(n));
  // Replaces b2 and moves b to the end, behind c, so the order becomes a3, c9999, b4.
  events.deliver("b", payload(4));
  EXPECT_EQ(events.waiting(), 3U);
  events.page_ready();  // nothing is delivered without a load
  EXPECT_TRUE(scripts.empty());
  events.page_loading();
  events.page_ready();
  EXPECT_EQ(scripts, (std::vector<std::string>{event_script("a", payload(3)), event_script("c", payload(9999)),
                                               event_script("b", payload(4))}));
  // A page again: each event is delivered.
  events.deliver("b", payload(5));
  events.deliver("b", payload(6));
  // Three from the wait and two more, as events of the same name are no longer merged.
  EXPECT_EQ(scripts.size(), 5U);
}

TEST(WebEvents, ReachTheReceiverThroughTheMainLoopOnceAttached) {
  MainLoop loop;
  WebEvents events(loop.poster());
  events.emit("early", OrderedJson::object());  // no receiver yet: dropped
  // The early event is not even posted, so attaching a receiver afterwards cannot bring it back.
  EXPECT_TRUE(loop.jobs.empty());
  std::vector<std::string> seen;
  events.attach([&](const std::string& name, const OrderedJson&) { seen.push_back(name); });
  events.emit("one", OrderedJson::object());
  events.emit("two", OrderedJson::object());
  EXPECT_TRUE(seen.empty());
  loop.run();
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "two"}));
}

TEST(SchemeAnswer, ServesTheAppsFilesWithItsHeadersAndNothingElse) {
  const SchemeAnswer index = answer_app_request("app://app/", "/");
  EXPECT_EQ(index.status, 200U);
  EXPECT_EQ(index.media_type, "text/html");
  EXPECT_EQ(index.content_type, "text/html; charset=utf-8");
  ASSERT_NE(index.data, nullptr);
  // Compares addresses, not contents: the answer points at the asset's own bytes, and "/" leads to
  // the same asset as "/index.html".
  EXPECT_EQ(index.data, find_asset("/index.html")->data);

  // The first two ask for a path that exists, so the 404 comes from the wrong host or scheme
  // alone; the third has the right origin but no such file.
  for (const auto& [url, path] :
       {std::pair{"app://evil/index.html", "/index.html"}, std::pair{"https://app/index.html", "/index.html"},
        std::pair{"app://app/missing.js", "/missing.js"}}) {
    const SchemeAnswer missing = answer_app_request(url, path);
    EXPECT_EQ(missing.status, 404U) << url;
    // The text is built from pointer and size, so it does not depend on a terminating zero.
    EXPECT_EQ(std::string(missing.data, missing.data + missing.size), "Not Found");
    EXPECT_EQ(missing.media_type, "text/plain");
  }
  // Both kinds carry the same security headers.
  for (const SchemeAnswer& answer : {index, answer_with_asset(nullptr)}) {
    // Headers are checked by position, so adding or reordering one in the answer means changing
    // this test as well.
    ASSERT_EQ(answer.headers.size(), 4U);
    EXPECT_EQ(answer.headers[0], (std::pair<std::string, std::string>{"Content-Type", answer.content_type}));
    EXPECT_EQ(answer.headers[1].second, kContentSecurityPolicy);
    EXPECT_EQ(answer.headers[2].second, "nosniff");
    EXPECT_EQ(answer.headers[3].second, "no-store");
  }
}

TEST(ShellOptions, DeveloperOptionsAreReadAndTheRestLeftAlone) {
  // Values follow their option as a separate argument. The callback URL and --other are not
  // developer options and must not make the read fail, wherever they stand.
  const char* all[] = {"zanthor://callback?code=x",
                       "--automation",
                       "--gateway-origin",
                       "https://127.0.0.1:9",
                       "--unique",
                       "--ca-file",
                       "/tmp/ca.pem",
                       "--other"};
  auto options = read_shell_options(all);
  ASSERT_TRUE(options);
  EXPECT_TRUE(options->automation);
  EXPECT_TRUE(options->unique);
  EXPECT_EQ(options->gateway_origin, "https://127.0.0.1:9");
  EXPECT_EQ(options->ca_file, "/tmp/ca.pem");
  EXPECT_EQ(app_settings(*options).gateway_origin, "https://127.0.0.1:9");

  auto none = read_shell_options({});
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->automation || none->unique || none->gateway_origin || none->ca_file);
  // An origin that was not given leaves the default of Settings in place.
  EXPECT_EQ(app_settings(*none).gateway_origin, Settings{}.gateway_origin);

  // The option that lacks its value stands last, and the whole read fails even though --automation
  // before it was fine.
  const char* missing[] = {"--automation", "--ca-file"};
  auto refused = read_shell_options(missing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "option --ca-file needs a value");
}

}  // namespace
}  // namespace velmar::app
