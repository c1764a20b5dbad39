// Browser sign-in through the command console, a child process speaking JSON
// lines: launches are recorded (--record-launches), callbacks arrive as
// deeplink lines, the token exchange goes to the HTTPS test server and the
// session lands in the real Secret Service (these tests run under
// run-with-keyring.sh).
//
// A callback task runs on its own: its event may come before or after the
// answers to later calls, so events are looked for among all lines, never at
// a fixed place.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>

#include "native/auth/browser_login.hpp"
#include "native/auth/vault.hpp"
#include "native/platform/linux/secret_service_store.hpp"
#include "tests/support/console_driver.hpp"
#include "tests/support/gateway_console.hpp"
#include "tests/support/https_test_server.hpp"

namespace velmar {
namespace {

using testing::ConsoleProcess;
using testing::HttpsTestServer;
using testing::RecordedRequest;
using testing::Reply;

const std::string kTokenPath = "/api/v1/auth/desktop/token";
const std::string kCallback = "zanthor://oauth/callback";

// A valid authorisation code: 43 characters of the base64url alphabet.
std::string code_of(char c) { return std::string(40, c) + "-_9"; }

bool is_event(const OrderedJson& line) { return line.contains("event"); }
bool is_launch(const OrderedJson& line) { return line.contains("launch"); }

// One console against one test server, with its standard error in a file.
class SignIn {
 public:
  explicit SignIn(HttpsTestServer& server)
      : server_(server),
        console_(testing::gateway_options(server.origin(), {"--record-launches"}), testing::StandardError::capture) {}

  // start_browser_login: the state of the answer; checks the recorded launch.
  std::string start() {
    const OrderedJson answer = console_.call("start_browser_login");
    EXPECT_TRUE(answer.contains("ok")) << answer.dump();
    if (!answer.contains("ok")) return {};
    const std::string state = answer.at("ok").at("state").get<std::string>();
    EXPECT_EQ(answer.at("ok").dump(), OrderedJson({{"state", state}}).dump());
    const OrderedJson launch = console_.next_line(is_launch);
    last_url_ = launch.at("launch").at("target").get<std::string>();
    EXPECT_EQ(launch.at("launch").at("kind"), "url");
    return state;
  }

  // The address of the next browser launch the console recorded.
  std::string next_url() {
    const OrderedJson launch = console_.next_line(is_launch);
    EXPECT_EQ(launch.at("launch").at("kind"), "url");
    return launch.at("launch").at("target").get<std::string>();
  }

  void deeplink(const std::vector<std::string>& urls) {
    OrderedJson line;
    line["deeplink"] = urls;
    console_.send_line(line);
  }

  // The next completion event's payload, as text (the member order counts).
  std::string event() {
    const OrderedJson line = console_.next_line(is_event);
    EXPECT_EQ(line.at("event"), "oauth://completed");
    return line.at("payload").dump();
  }

  OrderedJson call(const std::string& command) { return console_.call(command); }
  OrderedJson call_with(const std::string& command, const Json& args) { return console_.call(command, args); }

  // Ends the console (it waits for running callback tasks) and returns the
  // completion events that no one has taken yet.
  std::vector<std::string> finish() {
    EXPECT_EQ(console_.finish(), 0);
    std::vector<std::string> events;
    for (const auto& line : console_.other_lines()) {
      if (is_event(line)) {
        events.push_back(line.at("payload").dump());
      } else {
        ADD_FAILURE() << "unexpected line " << line.dump();
      }
    }
    return events;
  }

  [[nodiscard]] std::string stderr_text() const { return console_.stderr_text(); }

  [[nodiscard]] const std::string& last_url() const { return last_url_; }
  [[nodiscard]] std::size_t token_requests() const {
    std::size_t n = 0;
    for (const auto& r : server_.requests()) {
      if (r.path == kTokenPath) ++n;
    }
    return n;
  }

 private:
  HttpsTestServer& server_;
  ConsoleProcess console_;
  std::string last_url_;
};

std::string failure(const std::string& text) {
  return OrderedJson({{"success", false}, {"user", nullptr}, {"error", text}}).dump();
}

std::optional<auth::SessionSecret> stored_session() {
  platform::SecretServiceStore store;
  auto loaded = auth::load_session(store);
  EXPECT_TRUE(loaded.has_value()) << loaded.error();
  return loaded ? *loaded : std::nullopt;
}

void clear_stored_session() {
  platform::SecretServiceStore store;
  ASSERT_TRUE(auth::clear_session(store).has_value());
}

// The value of `name` in the query of `url` (plain, not decoded).
std::string query_value(const std::string& url, const std::string& name) {
  std::smatch m;
  if (std::regex_search(url, m, std::regex("[?&]" + name + "=([^&#]*)"))) return m[1];
  return {};
}

TEST(ConsoleSignIn, FullSignInStoresTheSessionAndAnnouncesTheUser) {
  clear_stored_session();
  HttpsTestServer server(testing::shared_ca());
  server.on(kTokenPath, Reply::json(200, R"({"code":0,"data":{"access_token":"ACCESS-TOKEN-1234567890",)"
                                         R"("refresh_token":"REFRESH-TOKEN-0987654321","token_type":"Bearer",)"
                                         R"("user":{"username":"林","id":7,"email":"lin@example.com"}}})"));
  SignIn signin(server);
  const std::string state = signin.start();
  ASSERT_EQ(state.size(), 43U);
  EXPECT_TRUE(std::regex_match(state, std::regex("[A-Za-z0-9_-]{43}")));

  // The authorisation page with the seven parameters in their order.
  const std::string challenge = query_value(signin.last_url(), "code_challenge");
  EXPECT_EQ(signin.last_url(), server.origin() +
                                   "/oauth/authorize?client_id=zanthor-desktop&redirect_uri=zanthor%3A%2F%2Foauth%2F"
                                   "callback&response_type=code&scope=account&state=" +
                                   state + "&code_challenge=" + challenge + "&code_challenge_method=S256");
  EXPECT_TRUE(std::regex_match(challenge, std::regex("[A-Za-z0-9_-]{43}")));

  const std::string code = code_of('c');
  signin.deeplink({kCallback + "?code=" + code + "&state=" + state});
  EXPECT_EQ(signin.event(),
            R"({"success":true,"user":{"email":"lin@example.com","id":7,"username":"林"},"error":null})");

  // Exactly one token request, as the gateway must receive it.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1U);
  const RecordedRequest& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, kTokenPath);
  EXPECT_FALSE(r.has_header("authorization"));
  EXPECT_EQ(r.header("accept"), "application/json");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.body, m, std::regex(R"re("code_verifier":"([^"]*)")re"))) << r.body;
  const std::string verifier = m[1];
  EXPECT_EQ(verifier.size(), 43U);
  EXPECT_EQ(auth::code_challenge(verifier), challenge);
  EXPECT_NE(verifier, state);
  EXPECT_EQ(r.body, R"({"client_id":"zanthor-desktop","code":")" + code + R"(","code_verifier":")" + verifier +
                        R"(","grant_type":"authorization_code","redirect_uri":"zanthor://oauth/callback"})");

  // The vault holds the pair.
  const auto session = stored_session();
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(session->access_token, "ACCESS-TOKEN-1234567890");
  EXPECT_EQ(session->refresh_token, std::optional<std::string>("REFRESH-TOKEN-0987654321"));

  // The same callback again: the sign-in is used up, nothing happens.
  signin.deeplink({kCallback + "?code=" + code + "&state=" + state});
  EXPECT_TRUE(signin.finish().empty());
  EXPECT_EQ(signin.token_requests(), 1U);

  // Nothing secret reaches the console's standard error.
  const std::string err = signin.stderr_text();
  for (const std::string& secret :
       {std::string("ACCESS-TOKEN"), std::string("REFRESH-TOKEN"), code, verifier, state, challenge}) {
    EXPECT_EQ(err.find(secret), std::string::npos) << secret << " in: " << err;
  }
}

TEST(ConsoleSignIn, SecondStartCancelAndStaleCallbacks) {
  HttpsTestServer server(testing::shared_ca());
  server.on(kTokenPath, Reply::json(200, R"({"access_token":"T","user":{"id":1}})"));
  SignIn signin(server);
  const std::string first = signin.start();

  // A second start while one waits: refused, no browser opened.
  EXPECT_EQ(signin.call("start_browser_login").dump(), R"({"id":2,"error":"已有浏览器登录正在进行"})");

  // Cancel answers null and forgets the sign-in; its callback is then silent.
  EXPECT_EQ(signin.call("cancel_browser_login").dump(), R"({"id":3,"ok":null})");
  EXPECT_EQ(signin.call("cancel_browser_login").dump(), R"({"id":4,"ok":null})");
  signin.deeplink({kCallback + "?state=" + first + "&code=" + code_of('a')});

  // A new start succeeds with a new state.
  const std::string second = signin.start();
  EXPECT_NE(first, second);
  signin.deeplink({kCallback + "?state=" + second + "&code=" + code_of('b')});
  EXPECT_EQ(signin.event(), R"({"success":true,"user":{"id":1},"error":null})");
  // Only the second sign-in's code was exchanged, whenever the stale callback ran.
  EXPECT_TRUE(signin.finish().empty());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_NE(requests[0].body.find(code_of('b')), std::string::npos);
}

// The sign-in screen's way on when no browser showed up: the waiting
// sign-in's page as a link, and the browser asked again for the same page.
TEST(ConsoleSignIn, TheWaitingSignInsLinkCanBeReadAndOpenedAgain) {
  HttpsTestServer server(testing::shared_ca());
  server.on(kTokenPath, Reply::json(200, R"({"access_token":"T","user":{"id":1}})"));
  SignIn signin(server);
  EXPECT_EQ(signin.call("get_browser_login_link").dump(), R"({"id":1,"ok":null})");
  EXPECT_EQ(signin.call("reopen_browser_login").dump(), R"({"id":2,"error":"没有等待中的浏览器登录"})");

  const std::string state = signin.start();
  const std::string opened = signin.last_url();
  EXPECT_EQ(signin.call("get_browser_login_link").dump(), OrderedJson({{"id", 4}, {"ok", opened}}).dump());
  EXPECT_EQ(signin.call("reopen_browser_login").dump(), R"({"id":5,"ok":null})");
  EXPECT_EQ(signin.next_url(), opened);
  EXPECT_EQ(query_value(opened, "state"), state);
  const OrderedJson english = signin.call_with("set_language", Json{{"language", "en"}});
  EXPECT_TRUE(english.contains("ok")) << english.dump();
  EXPECT_EQ(signin.call("cancel_browser_login").dump(), R"({"id":7,"ok":null})");
  EXPECT_EQ(signin.call("get_browser_login_link").dump(), R"({"id":8,"ok":null})");
  EXPECT_EQ(signin.call("reopen_browser_login").dump(), R"({"id":9,"error":"No browser sign-in is waiting"})");
  EXPECT_TRUE(signin.finish().empty());
}

TEST(ConsoleSignIn, CancelAfterTheCallbackWasTakenKeepsItsEvent) {
  HttpsTestServer server(testing::shared_ca());
  // The token answer waits until the test lets it go.
  auto arrived = std::make_shared<std::promise<void>>();
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  server.on(kTokenPath, [arrived, released](const RecordedRequest&) {
    arrived->set_value();
    released.wait();
    return Reply::json(200, R"({"access_token":"T","user":{"id":5}})");
  });
  // Lets the answer go however the test ends, so the server can stop.
  struct Release {
    std::shared_ptr<std::promise<void>> promise;
    ~Release() {
      try {
        promise->set_value();
      } catch (const std::future_error&) {  // already let go
      }
    }
  } guard{release};
  SignIn signin(server);
  const std::string state = signin.start();
  signin.deeplink({kCallback + "?state=" + state + "&code=" + code_of('q')});
  ASSERT_EQ(arrived->get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  // The callback holds the sign-in now: cancel finds nothing, the answer to
  // it comes before the event, and the event still comes.
  EXPECT_EQ(signin.call("cancel_browser_login").dump(), R"({"id":2,"ok":null})");
  guard.promise->set_value();
  EXPECT_EQ(signin.event(), R"({"success":true,"user":{"id":5},"error":null})");
  EXPECT_TRUE(signin.finish().empty());
}

TEST(ConsoleSignIn, UrlsThatAreNotTheCallbackAndWrongStatesAreIgnored) {
  HttpsTestServer server(testing::shared_ca());
  server.on(kTokenPath, Reply::json(200, R"({"access_token":"T","user":null})"));
  SignIn signin(server);
  const std::string state = signin.start();
  const std::string decoy = "&code=" + code_of('x');
  // None of these may start a task: had one done so, it would have taken the
  // sign-in with the decoy code.
  signin.deeplink({kCallback + "/?state=" + state + decoy, "zanthor://OAuth/callback?state=" + state + decoy,
                   "zanthor:/callback?state=" + state + decoy, "zanthor:///callback?state=" + state + decoy,
                   "other://oauth/callback?state=" + state + decoy, "not a url"});
  // A wrong state (one character off, or cut short) is silent and leaves the
  // sign-in waiting.
  std::string wrong = state;
  wrong.back() = wrong.back() == 'A' ? 'B' : 'A';
  signin.deeplink({kCallback + "?state=" + wrong + decoy, kCallback + "?state=" + state.substr(0, 42) + decoy});
  // The state given twice: a failure, and the sign-in still waits.
  signin.deeplink({kCallback + "?state=" + state + "&state=" + state + decoy});
  EXPECT_EQ(signin.event(), failure("登录回调 state 无效，已拒绝本次登录"));
  EXPECT_EQ(signin.call("start_browser_login")["error"], "已有浏览器登录正在进行");

  // The right callback (with a fragment and upper-case scheme) still succeeds.
  signin.deeplink({"ZANTHOR://oauth/callback?state=" + state + "&code=" + code_of('r') + "#frag"});
  EXPECT_EQ(signin.event(), R"({"success":true,"user":null,"error":null})");
  EXPECT_TRUE(signin.finish().empty());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_NE(requests[0].body.find(code_of('r')), std::string::npos);
}

TEST(ConsoleSignIn, RefusedCallbacksSendNoRequestAndUseUpTheSignIn) {
  HttpsTestServer server(testing::shared_ca());
  server.on(kTokenPath, Reply::json(200, R"({"access_token":"T"})"));
  SignIn signin(server);
  const std::string invalid_code = failure("登录回调授权码无效，请重新发起");
  struct Case {
    std::string query;  // after "state=STATE"
    std::string expected;
  };
  const Case cases[] = {
      {"&error=access_denied&code=" + code_of('e'), failure("浏览器登录未完成：你在浏览器中拒绝了登录")},
      {"&code=" + code_of('e') + "&error=&error=second", failure("浏览器登录未完成：")},
      {"&error=%E7%94%A8%E6%88%B7+%E6%8B%92%E7%BB%9D", failure("浏览器登录未完成：（用户 拒绝）")},
      // What a browser leaves unescaped in a query.
      {"&error=access_denied&error_description=User denied {a|b}^",
       failure("浏览器登录未完成：你在浏览器中拒绝了登录")},
      {"&code=" + code_of('c').substr(1), invalid_code},
      {"&code=" + code_of('c') + "c", invalid_code},
      {"&code=" + code_of('c').substr(1) + "=", invalid_code},
      {"&code=" + code_of('c').substr(2) + "%3D%3D", invalid_code},
      {"&code=" + code_of('c').substr(1) + "/", invalid_code},
      {"&code=" + code_of('c').substr(1) + "+", invalid_code},
      {"&code=" + code_of('c').substr(1) + "%20", invalid_code},
      {"", invalid_code},
      {"&code=" + code_of('c') + "&code=" + code_of('c'), invalid_code},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const std::string state = signin.start();
    signin.deeplink({kCallback + "?state=" + state + c.query});
    EXPECT_EQ(signin.event(), c.expected);
  }
  EXPECT_TRUE(signin.finish().empty());
  EXPECT_EQ(signin.token_requests(), 0U);
}

// The sign-in page's error codes (RFC 6749, section 4.1.2.1) in both
// languages: a sentence for each, any other code quoted cut short. The
// callback answers in the language chosen when it arrives.
TEST(ConsoleSignIn, ErrorCodesOfTheSignInPageAreToldInTheLanguageChosen) {
  HttpsTestServer server(testing::shared_ca());
  server.on(kTokenPath, Reply::json(200, R"({"access_token":"T"})"));
  SignIn signin(server);
  struct Case {
    std::string error;  // as the query holds it
    std::string zh;
    std::string en;
  };
  const std::string zh = "浏览器登录未完成：";
  const std::string en = "The browser sign-in did not finish: ";
  const Case cases[] = {
      {"invalid_request", zh + "登录请求无效", en + "the sign-in request was not valid"},
      {"unauthorized_client", zh + "此应用未获准以这种方式登录", en + "this app may not sign in this way"},
      {"access_denied", zh + "你在浏览器中拒绝了登录", en + "you declined the sign-in in the browser"},
      {"unsupported_response_type", zh + "登录服务不支持此登录方式",
       en + "the sign-in service does not support this way of signing in"},
      {"invalid_scope", zh + "请求的访问范围无效", en + "the requested access is not valid"},
      {"server_error", zh + "登录服务出错", en + "the sign-in service had an error"},
      {"temporarily_unavailable", zh + "登录服务暂时不可用，请稍后再试",
       en + "the sign-in service is temporarily unavailable; please try again later"},
      // Codes compare exactly; any other is quoted, at most 40 characters.
      {"Access_Denied", zh + "（Access_Denied）", en + "(Access_Denied)"},
      {"some_code", zh + "（some_code）", en + "(some_code)"},
      {std::string(41, 'e'), zh + "（" + std::string(40, 'e') + "…）", en + "(" + std::string(40, 'e') + "…)"},
      {"%FF%FEx", zh + "（\uFFFD\uFFFDx）", en + "(\uFFFD\uFFFDx)"},
      {"", zh, en},
  };
  const auto refused = [](const std::string& state, const std::string& error) {
    return kCallback + "?state=" + state + "&error=" + error;
  };
  for (const std::string language : {"zh", "en"}) {
    SCOPED_TRACE(language);
    EXPECT_EQ(signin.call_with("set_language", {{"language", language}})["ok"]["language"], language);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.error);
      signin.deeplink({refused(signin.start(), c.error)});
      EXPECT_EQ(signin.event(), failure(language == "zh" ? c.zh : c.en));
    }
  }
  // A callback that arrives after the language changed answers in the new one.
  const std::string state = signin.start();
  EXPECT_EQ(signin.call_with("set_language", {{"language", "zh"}})["ok"]["language"], "zh");
  signin.deeplink({refused(state, "access_denied")});
  EXPECT_EQ(signin.event(), failure(zh + "你在浏览器中拒绝了登录"));
  EXPECT_TRUE(signin.finish().empty());
  EXPECT_EQ(signin.token_requests(), 0U);
}

TEST(ConsoleSignIn, TokenAnswersAndExchangeFailures) {
  clear_stored_session();
  HttpsTestServer server(testing::shared_ca());
  auto answer = std::make_shared<Reply>();
  auto replies = std::make_shared<std::mutex>();
  server.on(kTokenPath, [answer, replies](const RecordedRequest&) {
    std::lock_guard lock(*replies);
    return *answer;
  });
  auto answer_with = [&](int status, const std::string& body) {
    std::lock_guard lock(*replies);
    *answer = Reply::json(status, body);
  };
  SignIn signin(server);
  auto sign_in = [&] {
    const std::string state = signin.start();
    signin.deeplink({kCallback + "?code=" + code_of('k') + "&state=" + state});
    return signin.event();
  };

  // A refused code: the gateway's own text, the session untouched.
  answer_with(200, R"({"access_token":"FIRST","refresh_token":"FIRST-R"})");
  EXPECT_EQ(sign_in(), R"({"success":true,"user":null,"error":null})");
  answer_with(400, R"({"message":"授权码已失效"})");
  EXPECT_EQ(sign_in(), failure("授权码已失效（HTTP 400）"));
  answer_with(200, R"({"data":{"refresh_token":"R"}})");
  EXPECT_EQ(sign_in(), failure("登录交换响应缺少访问令牌"));
  answer_with(200, R"({"data":{"access_token":5}})");
  EXPECT_EQ(sign_in(), failure("登录交换响应缺少访问令牌"));
  answer_with(200, R"({"data":["access_token"]})");
  EXPECT_EQ(sign_in(), failure("登录交换响应缺少访问令牌"));
  auto session = stored_session();
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(session->access_token, "FIRST");
  EXPECT_EQ(session->refresh_token, std::optional<std::string>("FIRST-R"));

  // Only an access token: success with user null, no refresh token kept.
  answer_with(200, R"({"code":0,"data":{"access_token":"ONLY-ACCESS"}})");
  EXPECT_EQ(sign_in(), R"({"success":true,"user":null,"error":null})");
  session = stored_session();
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(session->access_token, "ONLY-ACCESS");
  EXPECT_FALSE(session->refresh_token.has_value());

  // The user falls back to "profile"; a present null "user" wins over it; a
  // refresh token that is not a string is none.
  answer_with(200, R"({"access_token":"A2","refresh_token":7,"profile":{"id":2}})");
  EXPECT_EQ(sign_in(), R"({"success":true,"user":{"id":2},"error":null})");
  session = stored_session();
  ASSERT_TRUE(session.has_value());
  EXPECT_FALSE(session->refresh_token.has_value());
  answer_with(200, R"({"access_token":"","user":null,"profile":{"id":2}})");
  EXPECT_EQ(sign_in(), R"({"success":true,"user":null,"error":null})");

  EXPECT_TRUE(signin.finish().empty());
  EXPECT_EQ(signin.token_requests(), 8U);
  const std::string err = signin.stderr_text();
  for (const char* secret : {"FIRST", "ONLY-ACCESS", "kkkkkkkk"}) {
    EXPECT_EQ(err.find(secret), std::string::npos) << secret << " in: " << err;
  }
  clear_stored_session();
}

}  // namespace
}  // namespace velmar
