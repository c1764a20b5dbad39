// The glance's commands through the command console: the settings and the
// autostart entry across consoles, and, against the HTTPS test server with
// the session in the Secret Service, the history an overview load records,
// its export with a scripted save chooser, a refresh with its event and its
// alerts, and no alert again after a restart.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/console_driver.hpp"
#include "tests/support/gateway_console.hpp"
#include "tests/support/https_test_server.hpp"
#include "tests/support/sandbox.hpp"

namespace velmar {
namespace {

using testing::call_in_process;
using testing::ChildEnv;
using testing::ConsoleProcess;
using testing::gateway_options;
using testing::HttpsTestServer;
using testing::RecordedRequest;
using testing::Reply;
using testing::Sandbox;
using testing::shown;

// Sends the app JSON commands and checks their answers, the event and notification lines beside
// them, and the files left behind. The first test makes a series of single calls over one sandbox,
// so each setting has to survive from call to call. The second signs in against the test server
// and starts three consoles in turn on the same sandbox and environment; each later one relies on
// the session and alert state the earlier ones kept. Its order matters: the overview comes before
// the history and the export, the alerts are turned on after it, and signing out comes last.
const std::string kToken(48, 'T');

// startAtLogin is true in each request, so a false in the answer is the app's own decision. The 30
// minutes differ from the default of 15, which lets a saved value be told from an unsaved one.
OrderedJson settings(bool keep_in_tray, double below) {
  // std::to_string writes 5 as 5.000000, which parses back to the same number.
  return OrderedJson::parse(R"({"keepInTray":)" + std::string(keep_in_tray ? "true" : "false") +
                            R"(,"startAtLogin":true,"refreshMinutes":30,"balanceAlert":{"on":true,"below":)" +
                            std::to_string(below) +
                            R"(},"budgetAlert":{"on":false,"above":null},"keyQuotaAlert":{"on":true}})");
}

// A file that cannot be opened gives an empty text, so a missing file shows up as a failed
// comparison and not as an exception.
std::string text_of(const std::filesystem::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(GlanceSettingsConsole, SettingsAndTheAutostartEntryAcrossConsoles) {
  Sandbox box;
  const ChildEnv env = box.environment();
  const auto entry = box.home() / ".config/autostart/com.corvane.deruzev.desktop";
  // Nothing has been saved yet, so these are the defaults: the alerts are off and have no amounts.
  EXPECT_EQ(call_in_process(env, "get_app_settings", OrderedJson::object()).dump(),
            R"({"ok":{"keepInTray":false,"startAtLogin":false,"refreshMinutes":15,"balanceAlert":{"on":false,)"
            R"("below":null},"budgetAlert":{"on":false,"above":null},"keyQuotaAlert":{"on":false}}})");

  const OrderedJson saved = call_in_process(env, "set_app_settings", {{"settings", settings(true, 5)}});
  ASSERT_TRUE(saved.contains("ok")) << saved.dump();
  EXPECT_EQ(saved["ok"]["startAtLogin"], true);
  // Both commands answer with the same object, so the whole replies can be compared.
  EXPECT_EQ(call_in_process(env, "get_app_settings", OrderedJson::object()), saved);
  EXPECT_NE(text_of(entry).find("Exec=velmar-toolbox --hidden\n"), std::string::npos) << text_of(entry);
  struct stat info {};
  ASSERT_EQ(::stat(entry.c_str(), &info), 0);
  // The mask drops the file type but keeps the set-id and sticky bits, so those must be clear as
  // well.
  EXPECT_EQ(info.st_mode & 07777, 0600U);

  // The tray off: no start at login, the entry gone.
  const OrderedJson off = call_in_process(env, "set_app_settings", {{"settings", settings(false, 5)}});
  // The request still asked for true: the saved value follows the tray, and the answer shows what
  // was kept, not what was sent.
  EXPECT_EQ(off["ok"]["startAtLogin"], false);
  EXPECT_FALSE(std::filesystem::exists(entry));

  // A bad value is refused and nothing changes.
  OrderedJson bad = settings(true, 5);
  bad["refreshMinutes"] = 7;
  EXPECT_EQ(shown(call_in_process(env, "set_app_settings", {{"settings", bad}})), "error 设置无效：refreshMinutes");
  EXPECT_EQ(shown(call_in_process(env, "set_app_settings", OrderedJson::object())),
            "error 命令 set_app_settings 缺少参数 settings");
  // The refused settings asked for the tray on while these have it off, so a partly applied save
  // would show here.
  EXPECT_EQ(call_in_process(env, "get_app_settings", OrderedJson::object()), off);
  // One past the top of the range.
  EXPECT_EQ(shown(call_in_process(env, "get_spend_history", {{"days", 401}})),
            "error 命令 get_spend_history 的参数 days 无效：需要1 到 400 之间的整数");
  // With no path to answer the chooser, the export ends in an error and does not wait.
  EXPECT_EQ(shown(call_in_process(env, "export_spend_history", OrderedJson::object(), {})),
            "error 命令控制台没有保存文件窗口（可使用 --save-file）");
}

// The sandbox's environment with this process's way to the keyring (its
// private session bus), and its home's data and configuration folders.
ChildEnv keyring_env(const Sandbox& box) {
  ChildEnv env = box.environment();
  for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
    // A variable missing here is left out, not passed on as empty.
    if (const char* value = std::getenv(name)) env[name] = value;  // NOLINT(concurrency-mt-unsafe)
  }
  // Consoles started with this same environment find in these folders what an earlier one kept.
  env["XDG_DATA_HOME"] = (box.home() / ".local/share").string();
  env["XDG_CONFIG_HOME"] = (box.home() / ".config").string();
  return env;
}

// A gateway with one account: a balance of 42.50, 0.60 spent today, one key
// at 90 % of its quota.
void serve_account(HttpsTestServer& server) {
  // The only route here that looks at the token; the others answer without it.
  server.on("/api/v1/auth/me", [](const RecordedRequest& r) {
    if (r.header("authorization") == "Bearer " + kToken) return Reply::json(200, R"({"id":1})");
    return Reply::json(401, R"({"message":"令牌已失效"})");
  });
  // The figures sit inside "data" here, and the overview's answer shows them without that wrapper.
  server.on("/api/v1/user/profile", Reply::json(200, R"({"code":0,"data":{"balance":42.5,"username":"林"}})"));
  // 9 of 10 used is past the 80 % line. The secret's "sk-live" start is what the test later
  // searches the output for.
  server.on("/api/v1/keys",
            Reply::json(200, R"({"items":[{"id":7,"name":"ci","key":"sk-live-abcdef0123456789","quota":10,)"
                             R"("used_quota":9}],"total":1})"));
  server.on("/api/v1/groups/available", Reply::json(200, "[]"));
  server.on("/api/v1/groups/rates", Reply::json(200, "[]"));
  // The reply has no total for the day. The app adds the platforms' costs, 0.25 + 0.35, to get the
  // today_cost of 0.6.
  server.on("/api/v1/usage/dashboard/stats",
            Reply::json(200, R"({"by_platform":[{"today_actual_cost":0.25},{"today_actual_cost":0.35}],)"
                             R"("request_count":12})"));
  server.on("/api/v1/subscriptions/summary", Reply::json(200, "{}"));
}

// Keeps the lines in their order, which lets the test address the notifications by index.
std::vector<OrderedJson> lines_with(const std::vector<OrderedJson>& lines, const char* member) {
  std::vector<OrderedJson> out;
  for (const OrderedJson& line : lines) {
    if (line.contains(member)) out.push_back(line);
  }
  return out;
}

TEST(GlanceConsole, AnOverviewIsRecordedExportedAndARefreshAlertsOnce) {
  HttpsTestServer server(testing::shared_ca());
  serve_account(server);
  Sandbox box;
  const ChildEnv env = keyring_env(box);
  const auto csv = box.home() / "Documents/spend.csv";
  std::filesystem::create_directories(csv.parent_path());
  const auto options = gateway_options(server.origin(), {"--save-file", csv.string()});
  {
    ConsoleProcess console(options, testing::StandardError::inherit, env);
    ASSERT_EQ(shown(console.call("login_with_token", {{"token", kToken}})), R"(ok {"id":1})");
    // The overview's answer is the gateway's, as before.
    EXPECT_EQ(shown(console.call("get_overview")),
              R"(ok {"profile":{"balance":42.5,"username":"林"},"keys":{"items":[{"id":7,"key":)"
              R"("sk-live-abcdef0123456789","name":"ci","quota":10,"used_quota":9}],"total":1},"groups":[],)"
              R"("rates":[],"usage":{"by_platform":[{"today_actual_cost":0.25},{"today_actual_cost":0.35}],)"
              R"("request_count":12,"today_cost":0.6},"subscriptions":{}})");
    // Two days, oldest first: yesterday at 0 and today at 1.
    const OrderedJson history = console.call("get_spend_history", {{"days", 2}});
    ASSERT_TRUE(history.contains("ok")) << history.dump();
    const OrderedJson& days = history["ok"]["days"];
    ASSERT_EQ(days.size(), 2U);
    // A day without readings is listed with null and not 0, since nothing read is not the same as
    // nothing spent.
    EXPECT_EQ(days[0]["readings"], 0);
    EXPECT_EQ(days[0]["spend"], nullptr);
    EXPECT_EQ(days[1]["spend"], 0.6);
    EXPECT_EQ(days[1]["requests"], 12.0);
    EXPECT_EQ(days[1]["balance"], 42.5);
    // The overview made the one reading; signing in made none.
    EXPECT_EQ(days[1]["readings"], 1);

    EXPECT_EQ(shown(console.call("export_spend_history")), "ok \"" + csv.string() + "\"");
    // The day is copied from the history, so the check does not depend on the date. Only one row
    // follows the header: the day without readings is not exported.
    EXPECT_EQ(text_of(csv),
              "day,spend_usd,requests,balance_usd\n" + days[1]["day"].get<std::string>() + ",0.6,12,42.5\n");

    // With the alerts set, a refresh reads the account, tells the page and
    // sends the alerts (no key secret in them).
    OrderedJson alerts = settings(false, 50);
    // The balance of 42.5 is below the new line of 50 and the key is at 90 %, so two alerts are
    // due. The budget stays off.
    ASSERT_TRUE(console.call("set_app_settings", {{"settings", alerts}}).contains("ok"));
    const OrderedJson refreshed = console.call("refresh_account_glance");
    ASSERT_TRUE(refreshed.contains("ok")) << refreshed.dump();
    EXPECT_EQ(refreshed["ok"]["state"], "ok");
    EXPECT_EQ(refreshed["ok"]["balance"], 42.5);
    EXPECT_EQ(refreshed["ok"]["todaySpend"], 0.6);
    // The refreshed figures are kept, and asking for the glance returns the same object.
    EXPECT_EQ(console.call("get_account_glance")["ok"], refreshed["ok"]);
    // The console ends before its other lines are read, so the counts below cover the whole run.
    EXPECT_EQ(console.finish(), 0);
    const auto events = lines_with(console.other_lines(), "event");
    // One event for the whole run: neither signing in nor the overview sent any.
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0]["event"], "account://glance");
    EXPECT_EQ(events[0]["payload"], refreshed["ok"]);
    const auto notes = lines_with(console.other_lines(), "notification");
    ASSERT_EQ(notes.size(), 2U);
    EXPECT_EQ(notes[0]["notification"]["body"], "余额 US$42.50，低于 US$50.00");
    EXPECT_EQ(notes[0]["notification"]["page"], "overview");
    EXPECT_EQ(notes[1]["notification"]["body"], "密钥“ci”已用 US$9.00，额度 US$10.00");
    EXPECT_EQ(notes[1]["notification"]["page"], "keys");
    // The overview's answer does carry the key's secret, so the search covers only the lines
    // outside the answers.
    for (const OrderedJson& line : console.other_lines()) {
      EXPECT_EQ(line.dump().find("sk-live"), std::string::npos);
      EXPECT_EQ(line.dump().find(kToken), std::string::npos);
    }
  }
  // The app again: the same figures alert nothing; clearing the history
  // leaves no day seen.
  ConsoleProcess again(options, testing::StandardError::inherit, env);
  // Figures are not carried over a restart: the glance is unknown until the first refresh.
  EXPECT_EQ(shown(again.call("get_account_glance")),
            R"(ok {"state":"unknown","balance":null,"todaySpend":null,"requests":null,"readAt":null})");
  // This console never signed in, so the refresh relies on the session kept in the keyring.
  EXPECT_EQ(again.call("refresh_account_glance")["ok"]["state"], "ok");
  EXPECT_EQ(shown(again.call("clear_spend_history")), "ok null");
  // Without a days argument the answer covers 30 days, and index 29 is today.
  EXPECT_EQ(again.call("get_spend_history")["ok"]["days"].size(), 30U);
  EXPECT_EQ(again.call("get_spend_history")["ok"]["days"][29]["readings"], 0);
  EXPECT_EQ(again.finish(), 0);
  // The balance and the key are still past their lines, so the silence comes from the saved alert
  // state.
  EXPECT_TRUE(lines_with(again.other_lines(), "notification").empty());
  // The session's commands tell the glance, their answers as they were;
  // signed out, a refresh sends nothing.
  ConsoleProcess out(options, testing::StandardError::inherit, env);
  const auto state = [&out] { return out.call("get_account_glance")["ok"]["state"]; };
  EXPECT_EQ(out.call("refresh_account_glance")["ok"]["state"], "ok");
  EXPECT_EQ(shown(out.call("logout_local")), "ok null");
  EXPECT_EQ(state(), "signed-out");
  // Counted just before the refresh; an equal count after it shows that the signed-out answer was
  // given without asking the server.
  const std::size_t sent = server.requests().size();
  EXPECT_EQ(out.call("refresh_account_glance")["ok"]["state"], "signed-out");
  EXPECT_EQ(server.requests().size(), sent);
  // Signing out removed the kept token, so there is nothing to restore.
  EXPECT_EQ(shown(out.call("restore_session")), "ok null");
  EXPECT_EQ(state(), "signed-out");
  EXPECT_EQ(shown(out.call("login_with_token", {{"token", kToken}})), R"(ok {"id":1})");
  // Signed in but not read yet. The figures from before the sign-out are not shown again, and
  // restoring the session does not count as a reading either.
  EXPECT_EQ(state(), "unknown");
  EXPECT_EQ(shown(out.call("restore_session")), R"(ok {"id":1})");
  EXPECT_EQ(state(), "unknown");
  EXPECT_EQ(out.finish(), 0);
}

}  // namespace
}  // namespace velmar
