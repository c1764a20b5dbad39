// get_overview, the API key commands and test_tool_connection through the
// command console, against the HTTPS test server, with the session kept in
// the real Secret Service.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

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

// Long enough for the sign-in format check, and the one token that "auth/me" accepts below.
const std::string kToken(48, 'T');
const std::string kActor = "actor-for-tests";

// The overview asks for the same page as list_api_keys with page 1 and pageSize 100, so both tests
// share this target. It is compared as text, including the order of the query parameters.
const char* const kKeysTarget =
    "/api/v1/keys?page=1&page_size=100&sort_by=created_at&sort_order=desc&timezone=Asia%2FShanghai";
// The order matters: tests match the n-th request against the n-th entry, and an overview that
// stops early must have sent a leading part of this list.
const std::vector<std::string> kOverviewTargets = {
    "/api/v1/user/profile",
    kKeysTarget,
    "/api/v1/groups/available?timezone=Asia%2FShanghai",
    "/api/v1/groups/rates",
    "/api/v1/usage/dashboard/stats?timezone=Asia%2FShanghai",
    "/api/v1/subscriptions/summary",
};

// A gateway whose answers can be changed between calls; unscripted paths
// answer 404.
class Gateway {
 public:
  // Registers one handler per path, which looks up its reply when a request arrives. A later set()
  // or clear() therefore takes effect on the next request without registering anything again.
  Gateway() {
    // A path given to set() must appear in this list, or have a handler of its own, for its reply
    // to be served. Query strings play no part in the lookup.
    for (const char* path :
         {"/api/v1/user/profile", "/api/v1/keys", "/api/v1/groups/available", "/api/v1/groups/rates",
          "/api/v1/usage/dashboard/stats", "/api/v1/subscriptions/summary", "/api/v1/usage/dashboard/api-keys-usage",
          "/api/v1/keys/42", "/v1/models", "/v1/models/"}) {
      // Captures the shared script instead of this, so the handler does not depend on script_,
      // which is destroyed before the server.
      server.on(path, [script = script_, path = std::string(path)](const RecordedRequest&) {
        // The handler may run while the test is changing replies, so both sides take the same
        // mutex. The reply is copied out under the lock.
        std::lock_guard lock(script->mutex);
        auto it = script->replies.find(path);
        return it == script->replies.end() ? Reply::json(404, R"({"message":"no route"})") : it->second;
      });
    }
    // Sign-in accepts exactly kToken.
    server.on("/api/v1/auth/me", [](const RecordedRequest& r) {
      if (r.header("authorization") == "Bearer " + kToken) return Reply::json(200, R"({"id":1})");
      return Reply::json(401, R"({"message":"令牌已失效"})");
    });
  }

  // Replaces an earlier reply for the same path and leaves the other paths as they are.
  void set(const std::string& path, Reply reply) {
    std::lock_guard lock(script_->mutex);
    script_->replies[path] = std::move(reply);
  }
  void clear() {
    std::lock_guard lock(script_->mutex);
    script_->replies.clear();
  }
  // The requests after the first `from` ones.
  std::vector<RecordedRequest> since(std::size_t from) const {
    // Both iterators must come from the same vector, hence the local copy of the log. The clamp
    // turns a `from` beyond the end into an empty result.
    auto all = server.requests();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
  }
  // Uses the target, which includes the query string, so paging and time zone parameters are
  // checked as well.
  std::vector<std::string> targets_since(std::size_t from) const {
    std::vector<std::string> out;
    for (const auto& r : since(from)) out.push_back(r.method + " " + r.target);
    return out;
  }
  // Tests take this number just before a call and hand it to since(), which leaves out the sign-in
  // request and the requests of earlier cases.
  std::size_t count() const { return server.requests().size(); }

  HttpsTestServer server{testing::shared_ca()};

 private:
  struct Script {
    std::mutex mutex;
    std::map<std::string, Reply> replies;
  };
  // Initialized before the constructor body runs, so the handlers registered there can copy the
  // pointer.
  std::shared_ptr<Script> script_ = std::make_shared<Script>();
};

// A console on the gateway, signed in with kToken; its standard error goes
// to a file.
struct SignedIn {
  // Signing in sends one "auth/me" request, so a test must take count() after constructing this to
  // see its own requests alone.
  explicit SignedIn(Gateway& gateway)
      : console(gateway_options(gateway.server.origin(), {"--actor", kActor}), testing::StandardError::capture) {
    const OrderedJson answer = console.call("login_with_token", {{"token", kToken}});
    // A fatal assertion cannot be used in a constructor, so the failure is recorded and the test
    // goes on without a session.
    if (!answer.contains("ok")) ADD_FAILURE() << answer.dump();
  }
  ConsoleProcess console;
};

// The baseline in which all six overview requests succeed. Some replies carry a code beside data
// and some carry data alone; either way the answer contains just the content of data.
void script_overview(Gateway& g) {
  g.set("/api/v1/user/profile", Reply::json(200, R"({"code":0,"data":{"username":"林","balance":12.5}})"));
  g.set("/api/v1/keys", Reply::json(200, R"({"code":0,"data":{"items":[{"id":1,"name":"k"}],"total":1}})"));
  g.set("/api/v1/groups/available", Reply::json(200, R"({"data":[{"id":3,"name":"默认"}]})"));
  g.set("/api/v1/groups/rates", Reply::json(200, R"({"data":{"3":1.5}})"));
  g.set("/api/v1/usage/dashboard/stats",
        Reply::json(200, R"({"data":{"total_requests":9,"by_platform":[{"today_actual_cost":0.25}]}})"));
  g.set("/api/v1/subscriptions/summary", Reply::json(200, R"({"data":{"active":true}})"));
}

// The parts as they appear in the answer, with their keys sorted: the gateway sends username
// before balance, and here it comes after.
const std::string kProfile = R"({"balance":12.5,"username":"林"})";
const std::string kKeys = R"({"items":[{"id":1,"name":"k"}],"total":1})";
const std::string kGroups = R"([{"id":3,"name":"默认"}])";
const std::string kRates = R"({"3":1.5})";
// today_cost is not in the gateway's reply. It is the sum of today_actual_cost over by_platform,
// here the single 0.25.
const std::string kUsage = R"({"by_platform":[{"today_actual_cost":0.25}],"today_cost":0.25,"total_requests":9})";
const std::string kSubscriptions = R"({"active":true})";

// The six parts come in this fixed order, although the keys inside each part are sorted. The
// arguments are raw JSON text, so a test can pass "null" or "[]" for a part that fell back.
std::string overview(const std::string& profile, const std::string& keys, const std::string& groups,
                     const std::string& rates, const std::string& usage, const std::string& subscriptions) {
  return "ok {\"profile\":" + profile + ",\"keys\":" + keys + ",\"groups\":" + groups + ",\"rates\":" + rates +
         ",\"usage\":" + usage + ",\"subscriptions\":" + subscriptions + "}";
}

TEST(AccountConsole, OverviewAsksSixQuestionsInOrderOverOneConnection) {
  Gateway g;
  script_overview(g);
  SignedIn s(g);
  // Taken after sign-in, so index 0 of the requests below is the profile request.
  const std::size_t from = g.count();
  EXPECT_EQ(shown(s.console.call("get_overview")), overview(kProfile, kKeys, kGroups, kRates, kUsage, kSubscriptions));
  const auto sent = g.since(from);
  ASSERT_EQ(sent.size(), kOverviewTargets.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].method, "GET");
    EXPECT_EQ(sent[i].target, kOverviewTargets[i]);
    EXPECT_EQ(sent[i].header("authorization"), "Bearer " + kToken);
    EXPECT_EQ(sent[i].body, "");
  }
  // Sign-in and the overview went over the one kept connection.
  EXPECT_EQ(g.server.tls_connections(), 1U);
  EXPECT_EQ(s.console.finish(), 0);
}

// Uses a plain console instead of SignedIn. logout_local comes first because the session is kept
// outside the console process and one could remain from an earlier console.
TEST(AccountConsole, WithoutASessionNothingIsSent) {
  Gateway g;
  script_overview(g);
  ConsoleProcess console(gateway_options(g.server.origin()));
  EXPECT_EQ(shown(console.call("logout_local")), "ok null");
  // Each entry has well-formed arguments, so the error that comes back is about the missing
  // session and not about a parameter.
  const std::vector<std::pair<std::string, Json>> calls = {
      {"get_overview", Json::object()},
      {"list_api_keys", Json::object()},
      {"create_api_key", {{"payload", {{"name", "n"}}}}},
      {"update_api_key", {{"id", 42}, {"payload", {{"status", "inactive"}}}}},
      {"delete_api_key", {{"id", 42}}},
  };
  for (const auto& [command, args] : calls) {
    EXPECT_EQ(shown(console.call(command, args)), "error 尚未登录") << command;
  }
  EXPECT_EQ(g.count(), 0U);
  EXPECT_EQ(console.finish(), 0);
}

TEST(AccountConsole, OverviewFailuresAndFallbacks) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Reply>> replies;
    // The whole answer line, either an error or a complete overview with its fallback values.
    std::string expected;
    std::size_t requests;
  };
  Reply truncated = Reply::json(200, R"({"data":{"by_platform":[]}})");
  // The JSON given above is complete in itself, so it is the broken transfer that makes this reply
  // fail. If it were read anyway, usage would be an object with a today_cost of 0.0 and not null.
  truncated.truncate_body = true;
  // The profile and the key page are required: a failure there ends the command after one or two
  // requests. The other four are optional and fall back to [] for groups and rates, null for usage
  // and {} for subscriptions, with all six requests still sent. A null inside a successful
  // envelope is no failure, so groups is then null and not [].
  const Case cases[] = {
      {"profile refused",
       {{"/api/v1/user/profile", Reply::json(401, R"({"message":"令牌已失效"})")}},
       "error 令牌已失效（HTTP 401）",
       1},
      {"keys refused",
       {{"/api/v1/keys", Reply::json(500, R"({"error":{"message":"内部错误"}})")}},
       "error 内部错误（HTTP 500）",
       2},
      {"keys unreadable", {{"/api/v1/keys", Reply::json(200, "")}}, "error VELMAR 返回了无法解析的数据", 2},
      {"groups refused",
       {{"/api/v1/groups/available", Reply::json(500, "{}")}},
       overview(kProfile, kKeys, "[]", kRates, kUsage, kSubscriptions),
       6},
      {"rates refused",
       {{"/api/v1/groups/rates", Reply::json(500, "{}")}},
       overview(kProfile, kKeys, kGroups, "[]", kUsage, kSubscriptions),
       6},
      {"usage broken off",
       {{"/api/v1/usage/dashboard/stats", truncated}},
       overview(kProfile, kKeys, kGroups, kRates, "null", kSubscriptions),
       6},
      {"subscriptions refused",
       {{"/api/v1/subscriptions/summary", Reply::json(404, R"({"message":"无"})")}},
       overview(kProfile, kKeys, kGroups, kRates, kUsage, "{}"),
       6},
      {"all four secondary calls fail",
       {{"/api/v1/groups/available", Reply::json(502, "<html></html>")},
        {"/api/v1/groups/rates", Reply::json(200, "not json")},
        {"/api/v1/usage/dashboard/stats", Reply::json(401, "{}")},
        {"/api/v1/subscriptions/summary", Reply::json(503, "")}},
       overview(kProfile, kKeys, "[]", "[]", "null", "{}"),
       6},
      {"a profile that is a string",
       {{"/api/v1/user/profile", Reply::json(200, R"({"data":"text"})")}},
       overview(R"("text")", kKeys, kGroups, kRates, kUsage, kSubscriptions),
       6},
      {"envelope values null",
       {{"/api/v1/groups/available", Reply::json(200, R"({"code":0,"data":null})")}},
       overview(kProfile, kKeys, "null", kRates, kUsage, kSubscriptions),
       6},
  };
  // One console serves all the cases. The first one answers the profile with 401 and the later
  // ones still succeed, so a refused overview does not drop the session.
  Gateway g;
  SignedIn s(g);
  for (const Case& c : cases) {
    // Goes back to the baseline first, so that a reply overridden by one case does not leak into
    // the next.
    g.clear();
    script_overview(g);
    for (const auto& [path, reply] : c.replies) g.set(path, reply);
    const std::size_t from = g.count();
    EXPECT_EQ(shown(s.console.call("get_overview")), c.expected) << c.name;
    const auto sent = g.since(from);
    ASSERT_EQ(sent.size(), c.requests) << c.name;
    // Also holds for the cases that stop early, whose one or two requests must be the first
    // entries of the list.
    for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i].target, kOverviewTargets[i]) << c.name;
  }
  EXPECT_EQ(s.console.finish(), 0);
}

TEST(AccountConsole, TodayCost) {
  struct Case {
    const char* usage;     // the gateway's data
    const char* expected;  // usage in the answer
  };
  // When by_platform is an array, today_cost is computed and overwrites whatever the gateway sent.
  // Just numbers found in objects are added: in the first case 1.5 + 2 = 3.5, while the string "3"
  // and the bare 7 are passed over. An empty array gives 0.0, and negative amounts count. 1e308 +
  // 1e308 overflows to infinity, which JSON cannot express, so it is written as null. Without an
  // array in by_platform, or when usage is not an object, the data passes through unchanged.
  const Case cases[] = {
      {R"({"by_platform":[{"today_actual_cost":1.5},{"today_actual_cost":2},{"today_actual_cost":"3"},7]})",
       R"({"by_platform":[{"today_actual_cost":1.5},{"today_actual_cost":2},{"today_actual_cost":"3"},7],"today_cost":3.5})"},
      {R"({"by_platform":[]})", R"({"by_platform":[],"today_cost":0.0})"},
      {R"({"by_platform":[],"today_cost":9})", R"({"by_platform":[],"today_cost":0.0})"},
      {R"({"by_platform":[{"today_actual_cost":null},{"today_actual_cost":-1},{},null,[2]]})",
       R"({"by_platform":[{"today_actual_cost":null},{"today_actual_cost":-1},{},null,[2]],"today_cost":-1.0})"},
      {R"({"by_platform":[{"today_actual_cost":1e308},{"today_actual_cost":1e308}]})",
       R"({"by_platform":[{"today_actual_cost":1e+308},{"today_actual_cost":1e+308}],"today_cost":null})"},
      {R"({"by_platform":{"x":1},"today_cost":9})", R"({"by_platform":{"x":1},"today_cost":9})"},
      {R"({"today_cost":"x"})", R"({"today_cost":"x"})"},
      {R"([{"today_actual_cost":1}])", R"([{"today_actual_cost":1}])"},
      {R"("none")", R"("none")"},
  };
  Gateway g;
  script_overview(g);
  SignedIn s(g);
  for (const Case& c : cases) {
    // The case's text is spliced in as raw JSON, which lets data be an array or a string as well
    // as an object.
    g.set("/api/v1/usage/dashboard/stats", Reply::json(200, std::string(R"({"code":0,"data":)") + c.usage + "}"));
    const OrderedJson answer = s.console.call("get_overview");
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    EXPECT_EQ(answer.at("ok").at("usage").dump(), c.expected) << c.usage;
  }
  EXPECT_EQ(s.console.finish(), 0);
}

TEST(AccountConsole, TwoOverviewsInFlightEachGetTheirOwnAnswer) {
  Gateway g;
  script_overview(g);
  // The first profile request is held back until the second overview has
  // sent its last request; the profiles tell the two apart.
  auto profiles = std::make_shared<std::atomic<int>>(0);
  // Shared through pointers because the handlers hold their own copies of them and run while the
  // test goes on.
  auto second_done = std::make_shared<std::atomic<bool>>(false);
  // Takes the place of the scripted handler for this path, and is set up before the console sends
  // anything.
  g.server.on("/api/v1/user/profile", [profiles, second_done](const RecordedRequest&) {
    // The increment is atomic, so two requests arriving together still get different numbers, and
    // n tells which overview an answer belongs to.
    const int n = ++*profiles;
    // Holds back request 1 alone, for at most 3000 x 10 ms = 30 seconds, so a console that runs
    // its commands one after another fails the test instead of hanging it.
    for (int i = 0; n == 1 && !*second_done && i < 3000; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Reply::json(200, R"({"data":{"n":)" + std::to_string(n) + "}}");
  });
  g.server.on("/api/v1/subscriptions/summary", [profiles, second_done](const RecordedRequest&) {
    // While the first overview is waiting for its profile it cannot have got this far, so a
    // summary request seen with two profiles counted belongs to the second overview and releases
    // the first.
    if (*profiles == 2) *second_done = true;
    return Reply::json(200, R"({"data":{"active":true}})");
  });
  SignedIn s(g);
  const std::size_t from = g.count();
  // send() returns an id without waiting for the answer, which is what allows two commands to be
  // in flight; wait() later collects the answer for that id.
  const int first = s.console.send("get_overview");
  // The second is sent once the first one's profile request has arrived.
  for (int i = 0; i < 500 && *profiles == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const int second = s.console.send("get_overview");
  // Waits for the second one first, as it has to finish while the first is still held back.
  EXPECT_EQ(shown(s.console.wait(second)), overview(R"({"n":2})", kKeys, kGroups, kRates, kUsage, kSubscriptions));
  EXPECT_EQ(shown(s.console.wait(first)), overview(R"({"n":1})", kKeys, kGroups, kRates, kUsage, kSubscriptions));
  // The second overview ran whole while the first one waited.
  const auto sent = g.targets_since(from);
  // Six requests for each of the two overviews.
  ASSERT_EQ(sent.size(), 12U);
  EXPECT_EQ(sent[0], "GET /api/v1/user/profile");
  // Index 0 is the first overview's profile request, and indexes 1 to 6 are the complete second
  // overview.
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(sent[1 + i], "GET " + kOverviewTargets[i]);
  // Indexes 7 to 11 are the five requests the first overview had left once its profile was
  // answered.
  for (std::size_t i = 1; i < 6; ++i) EXPECT_EQ(sent[6 + i], "GET " + kOverviewTargets[i]);
  EXPECT_EQ(s.console.finish(), 0);
}

TEST(AccountConsole, KeyPageSizes) {
  struct Case {
    Json args;
    const char* query;
  };
  // Without arguments the page is 1 and the size 50. Out-of-range values are clamped, not refused:
  // page 0 becomes 1, and the size is kept within 1 to 100, so 0 gives 1 and 101 gives 100. The
  // largest 32-bit page number goes through unchanged, so the page has no lower cap.
  const Case cases[] = {
      {Json::object(), "page=1&page_size=50"},
      {{{"page", 0}, {"pageSize", 0}}, "page=1&page_size=1"},
      {{{"pageSize", 101}}, "page=1&page_size=100"},
      {{{"page", 3}, {"pageSize", 100}}, "page=3&page_size=100"},
      {{{"page", 4294967295U}, {"pageSize", 4294967295U}}, "page=4294967295&page_size=100"},
  };
  Gateway g;
  // An empty list has no ids to ask usage for, so each call sends exactly one request.
  g.set("/api/v1/keys", Reply::json(200, "[]"));
  SignedIn s(g);
  for (const Case& c : cases) {
    const std::size_t from = g.count();
    EXPECT_EQ(shown(s.console.call("list_api_keys", c.args)), "ok []") << c.args.dump();
    EXPECT_EQ(g.targets_since(from),
              std::vector<std::string>{std::string("GET /api/v1/keys?") + c.query +
                                       "&sort_by=created_at&sort_order=desc&timezone=Asia%2FShanghai"})
        << c.args.dump();
  }
  EXPECT_EQ(s.console.finish(), 0);
}

// list_api_keys fetches a page, collects the key ids in it, posts them to the usage call and
// attaches each matching record to its key as "usage". A failed usage call must not fail the
// command.
TEST(AccountConsole, KeyListWithUsage) {
  struct Case {
    const char* name;
    const char* keys;        // the key page's whole body
    const char* usage;       // the usage call's whole body; nullptr: a 500
    const char* usage_body;  // what the usage call sends; nullptr: not sent
    const char* expected;    // the answer
  };
  // Ids may be numbers or text and are sent as numbers: " 7 " becomes 7 and "+9" becomes 9.
  // Negative, fractional and non-numeric values are skipped, and so is 18446744073709551616, one
  // more than the largest unsigned 64-bit integer. key_id and keyId are accepted where id is
  // missing or unusable. Ids are searched for more deeply than usage is merged: in the doubly
  // wrapped page, 7 is asked for but its key gets no usage. A key without a matching record keeps
  // the usage it already had.
  const Case cases[] = {
      {"empty list", "[]", "[]", nullptr, "[]"},
      {"no usable ids", R"([{"name":"a"},{"id":null},{"id":"  "},3])", "[]", nullptr,
       R"([{"name":"a"},{"id":null},{"id":"  "},3])"},
      {"items with a number and a string id", R"({"items":[{"id":7},{"id":"8"}],"total":2})",
       R"({"items":[{"api_key_id":7,"total_cost":1.2}]})", R"({"api_key_ids":[7,8]})",
       R"({"items":[{"id":7,"usage":{"api_key_id":7,"total_cost":1.2}},{"id":"8"}],"total":2})"},
      {"a bare array; usage keyed by id", R"([{"id":12},{"id":" 7 "}])", R"({"7":{"key_id":7,"cost":1}})",
       R"({"api_key_ids":[12,7]})", R"([{"id":12},{"id":" 7 ","usage":{"cost":1,"key_id":7}}])"},
      {"ids found through data, then items; no merge", R"({"data":{"data":{"items":[{"id":7}]}}})",
       R"([{"api_key_id":7,"cost":1}])", R"({"api_key_ids":[7]})", R"({"data":{"items":[{"id":7}]}})"},
      {"ids that are not ids",
       R"([{"id":"abc"},{"id":"-5"},{"id":"7.5"},{"id":" 7 "},{"id":-5},{"id":7.5},{"id":"+9"},)"
       R"({"id":"18446744073709551616"},{"id":"18446744073709551615"},{"key_id":3},{"keyId":"4","id":[]},"x"])",
       nullptr, R"({"api_key_ids":[7,9,18446744073709551615,3,4]})",
       R"([{"id":"abc"},{"id":"-5"},{"id":"7.5"},{"id":" 7 "},{"id":-5},{"id":7.5},{"id":"+9"},)"
       R"({"id":"18446744073709551616"},{"id":"18446744073709551615"},{"key_id":3},{"id":[],"keyId":"4"},"x"])"},
      {"usage call refused", R"({"items":[{"id":1,"usage":"old"}]})", nullptr, R"({"api_key_ids":[1]})",
       R"({"items":[{"id":1,"usage":"old"}]})"},
      {"usage replaced when matched, kept otherwise", R"({"items":[{"id":1,"usage":"old"},{"id":2,"usage":"old"}]})",
       R"({"data":[{"api_key_id":"1","cost":5},{"id":9}]})", R"({"api_key_ids":[1,2]})",
       R"({"items":[{"id":1,"usage":{"api_key_id":"1","cost":5}},{"id":2,"usage":"old"}]})"},
      {"a later usage record with the same id wins; duplicates stay", R"([{"id":5},{"id":5}])",
       R"([{"api_key_id":5,"n":1},{"key_id":" 5 ","n":2}])", R"({"api_key_ids":[5,5]})",
       R"([{"id":5,"usage":{"key_id":" 5 ","n":2}},{"id":5,"usage":{"key_id":" 5 ","n":2}}])"},
      {"no usage index", R"([{"id":5}])", R"({"items":[{"name":"x"}]})", R"({"api_key_ids":[5]})", R"([{"id":5}])"},
      {"a merge target that is not an array is passed over", R"({"items":{"x":1},"list":[{"id":4}]})",
       R"([{"api_key_id":4}])", R"({"api_key_ids":[4]})",
       R"({"items":{"x":1},"list":[{"id":4,"usage":{"api_key_id":4}}]})"},
  };
  Gateway g;
  SignedIn s(g);
  for (const Case& c : cases) {
    // Sent exactly as written, since the cases differ in how the list is wrapped as well as in its
    // items.
    g.set("/api/v1/keys", Reply::json(200, c.keys));
    g.set("/api/v1/usage/dashboard/api-keys-usage",
          c.usage ? Reply::json(200, c.usage) : Reply::json(500, R"({"message":"坏了"})"));
    const std::size_t from = g.count();
    // Page 1 with size 100 produces the kKeysTarget query checked below.
    EXPECT_EQ(shown(s.console.call("list_api_keys", {{"page", 1}, {"pageSize", 100}})), std::string("ok ") + c.expected)
        << c.name;
    const auto sent = g.since(from);
    // A page without usable ids must skip the usage call altogether, leaving one request.
    ASSERT_EQ(sent.size(), c.usage_body ? 2U : 1U) << c.name;
    EXPECT_EQ(sent[0].target, kKeysTarget) << c.name;
    if (c.usage_body) {
      EXPECT_EQ(sent[1].method, "POST");
      EXPECT_EQ(sent[1].target, "/api/v1/usage/dashboard/api-keys-usage");
      EXPECT_EQ(sent[1].header("content-type"), "application/json");
      EXPECT_EQ(sent[1].header("authorization"), "Bearer " + kToken);
      // Fixes the order of the ids as that of the list, with duplicates kept: two keys with id 5
      // send [5,5].
      EXPECT_EQ(sent[1].body, c.usage_body) << c.name;
    }
  }
  // An answer nested too deep to handle safely is unreadable, not a crash.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // 100000 nested arrays must produce the ordinary parse error and leave the console running for
  // the calls that follow.
  g.set("/api/v1/keys", Reply::json(200, deep));
  EXPECT_EQ(shown(s.console.call("list_api_keys")), "error VELMAR 返回了无法解析的数据");
  // One object around 511 arrays makes 512 levels, which must still be readable. The first eight
  // characters, "ok " and five brackets, are enough to show that.
  g.set("/api/v1/keys", Reply::json(200, "{\"data\":" + std::string(511, '[') + std::string(511, ']') + "}"));
  EXPECT_EQ(shown(s.console.call("list_api_keys")).substr(0, 8), "ok [[[[[");
  // A refused key page fails the command and sends nothing more.
  g.set("/api/v1/keys", Reply::json(403, R"({"message":"无权限"})"));
  // Counted again here because the deep replies above have added requests of their own.
  const std::size_t from = g.count();
  EXPECT_EQ(shown(s.console.call("list_api_keys")), "error 无权限（HTTP 403）");
  EXPECT_EQ(g.count(), from + 1);
  EXPECT_EQ(s.console.finish(), 0);
}

// Checks that the payload reaches the gateway as the request body without being interpreted, and
// that the gateway's answer or error comes back.
TEST(AccountConsole, KeyChangesPassThePayloadThrough) {
  struct Case {
    const char* command;
    Json args;
    Reply reply;
    // A trailing space means that the body is filled in from the payload below; an entry without
    // it is already complete.
    const char* request;  // method, target and body
    const char* expected;
  };
  const Json payload = {{"name", "新 Key"}, {"group_id", 3}, {"extra", {{"nested", {1, 2}}}}};
  // The payload above as it is sent: compact and with sorted keys, so extra comes before group_id
  // and name.
  const char* const body = R"({"extra":{"nested":[1,2]},"group_id":3,"name":"新 Key"})";
  // The payload need not be an object: plain text is sent as a JSON string, quotes included. For
  // delete, a data of null is a success that reads "ok null", but an empty body is a parse error,
  // with status 204 just as with 200.
  const Case cases[] = {
      {"create_api_key",
       {{"payload", payload}},
       Reply::json(200, R"({"code":0,"data":{"id":50,"key":"sk-x"}})"),
       "POST /api/v1/keys ",
       R"(ok {"id":50,"key":"sk-x"})"},
      {"create_api_key",
       {{"payload", "just text"}},
       Reply::json(400, R"({"message":"名称重复"})"),
       R"(POST /api/v1/keys "just text")",
       "error 名称重复（HTTP 400）"},
      {"update_api_key",
       {{"id", 42}, {"payload", payload}},
       Reply::json(200, R"({"id":42,"status":"inactive"})"),
       "PUT /api/v1/keys/42 ",
       R"(ok {"id":42,"status":"inactive"})"},
      {"delete_api_key",
       {{"id", 42}},
       Reply::json(200, R"({"code":0,"data":null})"),
       "DELETE /api/v1/keys/42 ",
       "ok null"},
      {"delete_api_key",
       {{"id", 42}},
       Reply::json(200, ""),
       "DELETE /api/v1/keys/42 ",
       "error VELMAR 返回了无法解析的数据"},
      {"delete_api_key",
       {{"id", 42}},
       Reply::json(204, ""),
       "DELETE /api/v1/keys/42 ",
       "error VELMAR 返回了无法解析的数据"},
  };
  Gateway g;
  SignedIn s(g);
  for (const Case& c : cases) {
    // Both paths get the reply, so a case need not say which one it uses: create goes to the
    // collection, update and delete to key 42.
    g.set("/api/v1/keys", c.reply);
    g.set("/api/v1/keys/42", c.reply);
    const std::size_t from = g.count();
    EXPECT_EQ(shown(s.console.call(c.command, c.args)), c.expected) << c.command;
    const auto sent = g.since(from);
    ASSERT_EQ(sent.size(), 1U) << c.command;
    std::string expected_request = c.request;
    // For create the body is appended after the space. Delete has no payload, so nothing is added,
    // and the next line removes the space: "DELETE /api/v1/keys/42 " loses its last character.
    if (expected_request.back() == ' ') expected_request += c.args.contains("payload") ? body : "";
    if (expected_request.back() == ' ') expected_request.pop_back();
    // Built the same way as the expected text, with a space before the body only if there is one,
    // so an unexpected body on a delete shows up as a difference.
    const std::string request =
        sent[0].method + " " + sent[0].target + (sent[0].body.empty() ? "" : " " + sent[0].body);
    EXPECT_EQ(request, expected_request) << c.command;
    EXPECT_EQ(sent[0].header("authorization"), "Bearer " + kToken);
  }
  // Ids the command layer refuses never reach the gateway.
  const std::size_t from = g.count();
  // The id must be a JSON integer that is not negative. The text "42" is refused here, although
  // ids inside a key page may be text.
  for (const Json& id : {Json(-1), Json(1.5), Json("42")}) {
    EXPECT_EQ(
        shown(s.console.call("delete_api_key", {{"id", id}})).rfind("error 命令 delete_api_key 的参数 id 无效", 0), 0U);
  }
  // An unchanged count shows that the three refusals came from the console itself.
  EXPECT_EQ(g.count(), from);
  EXPECT_EQ(s.console.finish(), 0);
}

}  // namespace
}  // namespace velmar
