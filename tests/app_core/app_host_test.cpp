// The portable host driven through a fake window backend, in process: what a
// launch, the page, the tray and the window's end make the host ask of its
// backend.

#include "native/app/app_host.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "native/app/bench_stand_in.hpp"
#include "native/app/bridge_script.hpp"
#include "native/app/developer_hooks.hpp"
#include "native/app/tray_menu.hpp"
#include "native/app/web_policy.hpp"
#include "native/auth/browser_login.hpp"
#include "native/support/wire_json.hpp"
#include "native/tools/catalogue.hpp"
#include "tests/app_core/main_loop.hpp"

namespace velmar::app {
namespace {

// A backend that shows nothing: it records what the host asks of it, each
// request also as one line of `log` (in order).
class FakeBackend final : public WindowBackend {
 public:
  explicit FakeBackend(MainLoop& loop) : loop_(loop) {}

  int run(const ApplicationSpec& spec, BackendListener& /*listener*/) override {
    ran = spec;
    return 0;
  }
  void quit() override { log.emplace_back("quit"); }
  MainThreadPoster poster() override { return loop_.poster(); }
  void watch_signal(int signal, std::function<void()> job) override { signals[signal] = std::move(job); }
  std::unique_ptr<platform::FolderChooser> make_folder_chooser(const platform::Environment& /*env*/) override {
    return std::make_unique<NoChooser>();
  }

  void create_window(const WindowSpec& spec) override {
    window = spec;
    log.emplace_back("create_window");
  }
  void show_window() override { log.emplace_back("show_window"); }
  void present_window(bool unminimise) override {
    log.emplace_back(unminimise ? "present_window unminimised" : "present_window");
  }
  void hide_window() override { log.emplace_back("hide_window"); }
  void set_window_title(const std::string& title) override { log.push_back("title " + title); }

  void create_web_view(const WebViewSpec& spec) override {
    view = spec;
    log.emplace_back("create_web_view");
  }
  void load(const std::string& url) override { log.push_back("load " + url); }
  void run_script(const std::string& script) override { scripts.push_back(script); }
  void release_web_view() override { log.emplace_back("release_web_view"); }

  void show_tray(const TrayModel& model) override {
    trays.push_back(model);
    log.emplace_back("show_tray");
  }
  void notify(const Notification& notification) override { log.push_back("notify " + notification.title); }
  void ask(const QuestionDialog& question, std::function<void(bool)> answer) override {
    questions.push_back(question);
    answers.push_back(std::move(answer));
    log.push_back("ask " + question.accept_label);
  }

  std::optional<ApplicationSpec> ran;
  std::optional<WindowSpec> window;
  std::optional<WebViewSpec> view;
  std::vector<TrayModel> trays;
  std::vector<std::string> scripts;
  std::vector<QuestionDialog> questions;
  std::vector<std::function<void(bool)>> answers;
  std::vector<std::string> log;
  std::map<int, std::function<void()>> signals;

 private:
  MainLoop& loop_;
};

platform::Environment test_environment() {
  platform::Environment env;
  env.home = "/home/tester";
  env.lang = "C.UTF-8";  // not English: the host starts in Chinese
  return env;
}

std::vector<std::string> labels_of(const TrayModel& model) {
  std::vector<std::string> labels;
  for (const MenuItem& item : model.items) labels.push_back(item.label);
  return labels;
}

class AppHostTest : public ::testing::Test {
 protected:
  MainLoop loop;
  FakeBackend backend{loop};
  std::unique_ptr<AppServices> services = std::move(*build_services(
      Settings{}, test_environment(), BackendParts{backend.poster(), [this](const platform::Environment& env) {
                                                     return backend.make_folder_chooser(env);
                                                   }}));
  std::vector<std::string> steps;
  std::vector<std::size_t> routed;
  std::optional<AppHost> host;

  void SetUp() override { make_host({}); }

  void TearDown() override {
    // The tasks the host started end before it goes.
    services->runtime.wait_idle();
    loop.run();
  }

  void make_host(HostVariant variant) {
    host.reset();
    variant.step = [this](const char* name) { steps.emplace_back(name); };
    variant.routing = [this](std::size_t count) { routed.push_back(count); };
    host.emplace(*services, backend, std::move(variant));
  }

  // Sends `message` from the app's page and returns its reply, once the
  // main loop has run.
  std::string call(const std::string& message) {
    std::optional<std::string> reply;
    host->page_message(kStartUrl, message, [&](const std::string& text) {
      EXPECT_FALSE(reply) << "answered twice";
      reply = text;
    });
    loop.run();
    EXPECT_TRUE(reply) << message;
    return reply.value_or("");
  }

  // Lets the host's tasks end and their events reach the main loop.
  void settle() {
    services->runtime.wait_idle();
    loop.run();
  }
};

TEST_F(AppHostTest, TheFirstLaunchOpensTheWindowWithItsPageThenSetsUpTheTray) {
  host->launched({});
  ASSERT_TRUE(backend.window);
  EXPECT_EQ(backend.window->label, "main");
  EXPECT_EQ(backend.window->title, "VELMAR 工具箱");
  EXPECT_EQ(backend.window->icon_name, "com.corvane.deruzev");
  EXPECT_EQ(std::vector<int>(
                {backend.window->width, backend.window->height, backend.window->min_width, backend.window->min_height}),
            std::vector<int>({1180, 760, 920, 640}));
  ASSERT_TRUE(backend.view);
  EXPECT_EQ(backend.view->scheme, "app");
  EXPECT_EQ(backend.view->bridge_handler, "velmar");
  EXPECT_EQ(backend.view->bridge_script, bridge_script());
  EXPECT_EQ(backend.view->data_folder, "/home/tester/.local/share/VELMAR Deruzev/webview");
  EXPECT_FALSE(backend.view->automation);
  EXPECT_EQ(backend.log, (std::vector<std::string>{"create_window", "create_web_view", "load app://app/index.html",
                                                   "show_window", "show_tray"}));
  EXPECT_EQ(steps, (std::vector<std::string>{"web-view", "window-shown", "tray"}));

  ASSERT_EQ(backend.trays.size(), 1U);
  const TrayModel& tray = backend.trays[0];
  EXPECT_EQ(tray.id, "main");
  EXPECT_EQ(tray.icon_name, "com.corvane.deruzev");
  EXPECT_EQ(tray.title, "VELMAR 工具箱");
  EXPECT_EQ(tray.items, (std::vector<MenuItem>{MenuItem::action("tray-show", "显示主窗口"),
                                               MenuItem::action("tray-quit", "退出")}));
  EXPECT_EQ(tray.secondary_item, "tray-show");
}

TEST_F(AppHostTest, TheApplicationIsSingleInstanceUnlessAutomationOrTheBenchmarkSaysNot) {
  struct Case {
    const char* name;
    const char* left_out;
    bool automation;
    bool unique;
    bool single_instance;
  };
  const Case cases[] = {
      {"as built", "", false, false, true},
      {"under WebDriver", "", true, false, false},
      {"under WebDriver, keeping the rule", "", true, true, true},
      {"benchmark without the rule", "single-instance", false, false, false},
      {"benchmark without the tray", "tray", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostVariant variant;
    variant.options.automation = c.automation;
    variant.options.unique = c.unique;
    const std::string left_out = c.left_out;
    variant.leaves_out = [left_out](std::string_view part) { return part == left_out; };
    make_host(std::move(variant));
    EXPECT_EQ(host->run(), 0);
    ASSERT_TRUE(backend.ran);
    EXPECT_EQ(backend.ran->app_id, "com.corvane.deruzev");
    EXPECT_EQ(backend.ran->single_instance, c.single_instance);
  }
  // The benchmark's start without the tray shows none.
  backend.log.clear();
  host->launched({});
  EXPECT_TRUE(backend.trays.empty());
  EXPECT_EQ(backend.log,
            (std::vector<std::string>{"create_window", "create_web_view", "load app://app/index.html", "show_window"}));
}

TEST_F(AppHostTest, TheTrayAndTheWindowTitleFollowTheLanguageThePageChooses) {
  host->launched({});
  host->page_loaded(kStartUrl);
  backend.log.clear();
  EXPECT_EQ(call(R"({"command":"set_language","args":{"language":"en"}})"), R"({"ok":{"language":"en"}})");
  // The host's texts change before the page learns its answer.
  EXPECT_EQ(backend.log, (std::vector<std::string>{"title VELMAR Toolbox", "show_tray"}));
  ASSERT_EQ(backend.trays.size(), 2U);
  EXPECT_EQ(backend.trays[1].title, "VELMAR Toolbox");
  EXPECT_EQ(labels_of(backend.trays[1]), (std::vector<std::string>{"Show Main Window", "Quit"}));
  // Only the labels change: the items keep their ids.
  EXPECT_EQ(backend.trays[1].items[0].id, "tray-show");
  EXPECT_EQ(backend.trays[1].items[1].id, "tray-quit");

  // Answers that leave the language as it is change nothing.
  backend.log.clear();
  call(R"({"command":"set_language","args":{"language":"en"}})");
  call(R"({"command":"cancel_browser_login"})");
  EXPECT_TRUE(backend.log.empty());

  // "system" is the desktop's locale, here not English.
  EXPECT_EQ(call(R"({"command":"set_language","args":{"language":"system"}})"), R"({"ok":{"language":"zh"}})");
  EXPECT_EQ(backend.log, (std::vector<std::string>{"title VELMAR 工具箱", "show_tray"}));
  EXPECT_EQ(labels_of(backend.trays.back()), (std::vector<std::string>{"显示主窗口", "退出"}));
  EXPECT_EQ(backend.trays.back().title, "VELMAR 工具箱");
}

TEST_F(AppHostTest, TheLanguageChosenBeforeTheTrayIsShownIsTheTraysFirst) {
  call(R"({"command":"set_language","args":{"language":"en"}})");
  host->launched({});
  EXPECT_EQ(backend.window->title, "VELMAR Toolbox");
  ASSERT_EQ(backend.trays.size(), 1U);
  EXPECT_EQ(labels_of(backend.trays[0]), (std::vector<std::string>{"Show Main Window", "Quit"}));
}

TEST_F(AppHostTest, TrayChoicesAndLaterLaunchesBringTheWindowBackOrEndTheApp) {
  host->launched({});
  struct Case {
    std::function<void()> act;
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {[&] { host->tray_item_chosen("tray-show"); }, {"present_window unminimised"}},
      {[&] { host->tray_item_chosen("tray-quit"); }, {"quit"}},
      {[&] { host->tray_item_chosen("tray-other"); }, {}},
      {[&] { host->tray_item_chosen(""); }, {}},
      // A later launch brings the window forward as it is.
      {[&] { host->launched_again({}); }, {"present_window"}},
      {[&] { host->notification_chosen("anything"); }, {}},
  };
  for (const Case& c : cases) {
    backend.log.clear();
    c.act();
    EXPECT_EQ(backend.log, c.asked);
  }
  // Closing the window ends the app.
  EXPECT_EQ(host->close_requested(), CloseAction::close);
  backend.log.clear();
  host->window_closed();
  EXPECT_EQ(backend.log, (std::vector<std::string>{"quit"}));
}

TEST(CallbackUrls, AreTheArgumentsOfTheSignInSchemeInAnyCase) {
  const std::vector<std::string> args = {"--unknown",
                                         "zanthor://oauth/callback?code=a",
                                         "https://x.invalid/",
                                         "ZANTHOR://oauth/callback?code=b",
                                         "zanthor:",
                                         "zanthor",
                                         "xzanthor://oauth/callback",
                                         "Zanthor:other"};
  EXPECT_EQ(callback_urls(args),
            (std::vector<std::string>{"zanthor://oauth/callback?code=a", "ZANTHOR://oauth/callback?code=b",
                                      "zanthor:", "Zanthor:other"}));
  EXPECT_TRUE(callback_urls({}).empty());
}

TEST_F(AppHostTest, CallbackUrlsOfEveryLaunchAreRoutedAndTheirOutcomeWaitsForThePage) {
  // A callback without a pending sign-in is refused through the completion
  // event, which waits until the page has loaded.
  host->launched({"--unknown", "zanthor://oauth/callback?code=c", "https://x.invalid/"});
  EXPECT_EQ(routed, (std::vector<std::size_t>{1}));
  settle();
  EXPECT_TRUE(backend.scripts.empty());
  host->page_loading();
  host->page_loaded(kStartUrl);
  const std::string refused =
      event_script("oauth://completed",
                   wire::to_json(auth::SignInCompleted{false, Json(nullptr), "登录回调 state 无效，已拒绝本次登录"}));
  EXPECT_EQ(backend.scripts, (std::vector<std::string>{refused}));

  // A later launch: the window comes forward, its URLs are routed.
  backend.log.clear();
  host->launched_again({"zanthor://oauth/callback?code=d", "ZANTHOR://oauth/callback?code=e"});
  EXPECT_EQ(backend.log, (std::vector<std::string>{"present_window"}));
  EXPECT_EQ(routed, (std::vector<std::size_t>{1, 2}));
  settle();
  EXPECT_EQ(backend.scripts, (std::vector<std::string>{refused, refused, refused}));

  // Launches without a callback URL route nothing.
  host->launched_again({"--unknown", "https://x.invalid/"});
  EXPECT_EQ(routed, (std::vector<std::size_t>{1, 2}));
}

TEST_F(AppHostTest, TheBridgeAnswersThePageAndEventsWaitWhileItLoads) {
  host->launched({});
  // Refused calls are answered at once, dispatched ones on the main loop.
  std::vector<std::string> replies;
  host->page_message("https://evil.example/", R"({"command":"cancel_browser_login"})",
                     [&](const std::string& text) { replies.push_back(text); });
  host->page_message(kStartUrl, std::nullopt, [&](const std::string& text) { replies.push_back(text); });
  EXPECT_EQ(replies, (std::vector<std::string>{R"({"error":"只接受应用自身页面的调用"})",
                                               R"({"error":"桥接消息必须是 JSON 文本"})"}));
  host->page_message(kStartUrl, R"({"command":"cancel_browser_login"})",
                     [&](const std::string& text) { replies.push_back(text); });
  EXPECT_EQ(replies.size(), 2U);
  loop.run();
  ASSERT_EQ(replies.size(), 3U);
  EXPECT_EQ(replies[2], R"({"ok":null})");

  // Events: waiting until the app's page has loaded, in order.
  const auto ping = [](int n) {
    OrderedJson payload = OrderedJson::object();
    payload["n"] = n;
    return payload;
  };
  services->events.emit("ping", ping(1));
  loop.run();
  host->page_loaded("https://elsewhere.example/");  // not the app's page
  host->page_loaded(std::nullopt);
  EXPECT_TRUE(backend.scripts.empty());
  host->page_loaded(kStartUrl);
  services->events.emit("ping", ping(2));
  loop.run();
  EXPECT_EQ(backend.scripts, (std::vector<std::string>{event_script("ping", ping(1)), event_script("ping", ping(2))}));
  // The page's process ends: the page is loaded again, and events wait for it.
  backend.log.clear();
  host->page_process_ended();
  EXPECT_EQ(backend.log, (std::vector<std::string>{"load app://app/index.html"}));
  host->page_loading();
  services->events.emit("ping", ping(3));
  loop.run();
  EXPECT_EQ(backend.scripts.size(), 2U);
  host->page_loaded(kStartUrl);
  EXPECT_EQ(backend.scripts.back(), event_script("ping", ping(3)));
  // Once the window is gone, nothing more reaches a page.
  host->window_closed();
  services->events.emit("ping", ping(4));
  loop.run();
  host->page_loaded(kStartUrl);
  EXPECT_EQ(backend.scripts.size(), 3U);
}

TEST_F(AppHostTest, TheHostAnswersTheSchemeNavigationAndDialogs) {
  const SchemeAnswer index = host->app_request("app://app/", "/");
  EXPECT_EQ(index.status, 200U);
  EXPECT_EQ(index.media_type, "text/html");
  EXPECT_EQ(host->app_request("app://evil/index.html", "/index.html").status, 404U);
  EXPECT_EQ(steps, (std::vector<std::string>{"first-request"}));

  struct Case {
    std::optional<std::string_view> url;
    bool allowed = false;
  };
  const Case cases[] = {{"app://app/index.html", true},
                        {"app://app/#/keys", true},
                        {"https://example.invalid/", false},
                        {"app://other/index.html", false},
                        {"app://app:8080/index.html", false},
                        {"about:blank", false},
                        {std::nullopt, false}};
  for (const Case& c : cases) EXPECT_EQ(host->navigation_allowed(c.url), c.allowed) << c.url.value_or("(none)");

  // A prompt, and the question before leaving, are left to the web view.
  bool answered = false;
  for (const ScriptDialog::Kind kind : {ScriptDialog::Kind::prompt, ScriptDialog::Kind::before_unload}) {
    EXPECT_FALSE(host->script_dialog(ScriptDialog{kind, "?", [&](bool) { answered = true; }}));
  }
  EXPECT_FALSE(answered);
  EXPECT_TRUE(backend.questions.empty());
}

// The page's confirmation becomes the window's own question, in the page's
// language; the user's choice is the page's answer.
TEST_F(AppHostTest, ThePagesConfirmationsAreTheWindowsQuestionsInThePagesLanguage) {
  host->launched({});
  std::vector<bool> page_answers;
  const auto asked = [&](ScriptDialog::Kind kind, const std::string& message) {
    return host->script_dialog(ScriptDialog{kind, message, [&](bool yes) { page_answers.push_back(yes); }});
  };
  EXPECT_TRUE(asked(ScriptDialog::Kind::confirm, "确定删除密钥“work”？该操作不可撤销。"));
  ASSERT_EQ(backend.questions.size(), 1U);
  EXPECT_EQ(backend.questions[0],
            (QuestionDialog{"VELMAR 工具箱", "确定删除密钥“work”？该操作不可撤销。", "删除", "取消", true}));
  backend.answers[0](true);

  call(R"({"command":"set_language","args":{"language":"en"}})");
  EXPECT_TRUE(asked(ScriptDialog::Kind::alert, "Done."));
  ASSERT_EQ(backend.questions.size(), 2U);
  EXPECT_EQ(backend.questions[1], (QuestionDialog{"VELMAR Toolbox", "Done.", "OK", "", false}));
  backend.answers[1](false);
  EXPECT_EQ(page_answers, (std::vector<bool>{true, false}));
}

TEST_F(AppHostTest, TheBenchmarksStandInAnswersOnlyTheCommandsLeftOut) {
  HostVariant variant;
  const auto leaves_out = [](std::string_view part) {
    return part == "get_tool_statuses" || part == "restore_session";
  };
  variant.leaves_out = leaves_out;
  variant.stand_in = [leaves_out](std::string_view message) { return bench_stand_in(message, leaves_out); };
  make_host(std::move(variant));
  host->launched({});
  // Answered at once, without a command.
  std::vector<std::string> replies;
  host->page_message(kStartUrl, R"({"command":"restore_session"})",
                     [&](const std::string& text) { replies.push_back(text); });
  EXPECT_EQ(replies, (std::vector<std::string>{R"({"ok":null})"}));
  const Json rows = Json::parse(*bench_stand_in(R"({"command":"get_tool_statuses"})", leaves_out))["ok"];
  ASSERT_EQ(rows.size(), tools::catalogue().size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i]["id"], tools::catalogue()[i].id);
    EXPECT_EQ(rows[i]["installed"], false);
  }
  // Everything else is the bridge's.
  EXPECT_EQ(call(R"({"command":"cancel_browser_login"})"), R"({"ok":null})");
  EXPECT_EQ(bench_stand_in(R"({"command":"get_remembered_tool_statuses"})", leaves_out), std::nullopt);
  EXPECT_EQ(bench_stand_in("not json", leaves_out), std::nullopt);
  // The tray is there: only the commands were left out.
  EXPECT_EQ(backend.trays.size(), 1U);
}

TEST_F(AppHostTest, TheDeveloperHooksSendTestEventsOnSignals) {
  HostVariant variant;
  variant.options.automation = true;
  variant.developer_start = start_test_hooks;
  make_host(std::move(variant));
  host->launched({"--test-event"});
  EXPECT_TRUE(backend.view->automation);
  ASSERT_TRUE(backend.signals.contains(SIGUSR1));
  ASSERT_TRUE(backend.signals.contains(SIGUSR2));
  backend.signals[SIGUSR1]();
  loop.run();
  host->page_loaded(kStartUrl);
  OrderedJson first = OrderedJson::object();
  first["n"] = 0;
  OrderedJson second = OrderedJson::object();
  second["n"] = 1;
  EXPECT_EQ(backend.scripts, (std::vector<std::string>{event_script("velmar-test://ping", first),
                                                       event_script("velmar-test://ping", second)}));
  // The folder chooser is asked from a worker; its answer is an event.
  backend.signals[SIGUSR2]();
  settle();
  OrderedJson cancelled = OrderedJson::object();
  cancelled["folder"] = nullptr;
  EXPECT_EQ(backend.scripts.back(), event_script("velmar-test://folder", cancelled));
}

TEST(RunHost, BuildsTheServicesThenRunsTheBackendOrSaysWhyItCannot) {
  MainLoop loop;
  FakeBackend backend{loop};
  EXPECT_EQ(run_host(backend, test_environment(), HostVariant{}), 0);
  ASSERT_TRUE(backend.ran);
  EXPECT_TRUE(backend.ran->single_instance);

  // A gateway client that cannot be made (its extra CA file is missing) ends
  // the start before the backend runs.
  FakeBackend unstarted{loop};
  HostVariant variant;
  variant.options.ca_file = "/nonexistent/velmar-ca.pem";
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_host(unstarted, test_environment(), std::move(variant)), 1);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.rfind("failed to initialize VELMAR client: ", 0), 0U) << said;
  EXPECT_FALSE(unstarted.ran);
}

TEST(WebViewDataFolder, IsInTheAppsDataFolder) {
  platform::Environment env;
  env.home = "/home/tester";
  const platform::PlatformFacts& facts = platform::linux_facts();
  EXPECT_EQ(web_view_data_folder(env, facts), "/home/tester/.local/share/VELMAR Deruzev/webview");
  env.xdg_data_home = "/data/tester";
  EXPECT_EQ(web_view_data_folder(env, facts), "/data/tester/VELMAR Deruzev/webview");
}

}  // namespace
}  // namespace velmar::app
