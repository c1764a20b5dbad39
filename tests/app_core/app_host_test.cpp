// The portable host driven through a fake window backend, in process: what a
// launch, the page, the tray, the account glance (on a scripted gateway, the
// in-memory disk and keychain) and the window's end make the host ask of its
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
#include "native/auth/vault.hpp"
#include "native/glance/watch.hpp"
#include "native/platform/memory_secret_store.hpp"
#include "native/support/wire_json.hpp"
#include "native/tools/catalogue.hpp"
#include "tests/app_core/main_loop.hpp"
#include "tests/glance/fakes.hpp"

namespace velmar::app {
namespace {

// A backend that shows nothing: it records what the host asks of it, each
// request also as one line of `log` (in order).
class FakeBackend final : public WindowBackend {
 public:
  // Keeps only a reference, so the loop must outlive the backend; the fixture declares the loop
  // first for this reason.
  explicit FakeBackend(MainLoop& loop) : loop_(loop) {}

  // Returns at once and never calls the listener, so tests drive the host by calling launched and
  // the other events themselves. A filled `ran` proves that the start got as far as the backend.
  int run(const ApplicationSpec& spec, BackendListener& /*listener*/) override {
    ran = spec;
    return 0;
  }
  void quit() override { log.emplace_back("quit"); }
  // Posted jobs wait in the test's loop until it is run, which lets a test look at the state
  // before and after them.
  MainThreadPoster poster() override { return loop_.poster(); }
  // No handler is installed in the process: the job is kept under its signal number and the test
  // calls it directly. A second job for the same signal replaces the first.
  void watch_signal(int signal, std::function<void()> job) override { signals[signal] = std::move(job); }
  std::unique_ptr<platform::FolderChooser> make_folder_chooser(const platform::Environment& /*env*/) override {
    return std::make_unique<NoChooser>();
  }
  std::unique_ptr<platform::SaveChooser> make_save_chooser(const platform::Environment& /*env*/) override {
    return std::make_unique<glance::testing::ScriptedSaveChooser>(std::nullopt);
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
  // Scripts go to their own list and not to `log`, so the exact comparisons of `log` are not
  // disturbed by events sent to the page.
  void run_script(const std::string& script) override { scripts.push_back(script); }
  void release_web_view() override { log.emplace_back("release_web_view"); }

  void show_tray(const TrayModel& model) override {
    trays.push_back(model);
    log.emplace_back("show_tray");
  }
  void notify(const Notification& notification) override {
    notifications.push_back(notification);
    log.push_back("notify " + notification.title);
  }
  // The answer is kept and not given, so the test decides when the user chooses and what.
  void ask(const QuestionDialog& question, std::function<void(bool)> answer) override {
    questions.push_back(question);
    answers.push_back(std::move(answer));
    log.push_back("ask " + question.accept_label);
  }

  // Empty until the matching request arrives; a repeated request overwrites the earlier spec.
  std::optional<ApplicationSpec> ran;
  std::optional<WindowSpec> window;
  std::optional<WebViewSpec> view;
  std::vector<TrayModel> trays;
  std::vector<Notification> notifications;
  std::vector<std::string> scripts;
  std::vector<QuestionDialog> questions;
  // Has the same index as `questions`: answers[1] replies to questions[1].
  std::vector<std::function<void(bool)>> answers;
  std::vector<std::string> log;
  std::map<int, std::function<void()>> signals;

 private:
  MainLoop& loop_;
};

// The fixed home makes the expected data folder predictable: with no XDG data folder set, it lies
// under /home/tester/.local/share.
platform::Environment test_environment() {
  platform::Environment env;
  env.home = "/home/tester";
  env.lang = "C.UTF-8";  // not English: the host starts in Chinese
  return env;
}

// A separator gives an empty label and is not skipped, so the positions match those of `items`.
std::vector<std::string> labels_of(const TrayModel& model) {
  std::vector<std::string> labels;
  for (const MenuItem& item : model.items) labels.push_back(item.label);
  return labels;
}

// The page's scripts other than the account's figures, which every start's
// first refresh sends.
std::vector<std::string> page_scripts(const std::vector<std::string>& scripts) {
  // Includes the closing quote of the event name, so an event whose name merely starts the same
  // way is kept.
  const std::string glance = "window.__VELMAR_EMIT__(\"account://glance\"";
  std::vector<std::string> kept;
  for (const std::string& script : scripts) {
    if (script.find(glance) == std::string::npos) kept.push_back(script);
  }
  return kept;
}

// Built with the same event_script the host's events are compared with elsewhere, so the tests
// check the event's name and payload and not the wording of the script.
std::string show_page_script(const char* page) {
  OrderedJson payload;
  payload["page"] = page;
  return event_script("app://show-page", payload);
}

// The items' kinds and labels, as a desktop shows them ("-" a separator,
// "[label]" a line that cannot be chosen).
std::vector<std::string> shown_items(const TrayModel& model) {
  std::vector<std::string> shown;
  for (const MenuItem& item : model.items) {
    switch (item.kind) {
      case MenuItem::Kind::separator:
        shown.emplace_back("-");
        break;
      case MenuItem::Kind::text:
        shown.push_back("[" + item.label + "]");
        break;
      case MenuItem::Kind::action:
        shown.push_back(item.label);
        break;
    }
  }
  return shown;
}

// 2026-12-15 06:05 UTC.
constexpr std::int64_t kReadAtMs = 1797314700000;
// The glance's clock stands still at this instant, so each refresh in the tests reports the same
// time of update.
const auto kNow = std::chrono::system_clock::time_point(std::chrono::milliseconds(kReadAtMs));

// Holds one host with all it depends on. The order of the members matters: they are destroyed from
// last to first, so the host goes before the services, and those go before the gateway, the disk,
// the backend and the loop. Members added here must keep that order. Tests act on `host`, then
// read what arrived in `backend`, `steps` and `routed`.
class AppHostTest : public ::testing::Test {
 protected:
  MainLoop loop;
  FakeBackend backend{loop};
  // The account glance's world: the in-memory disk and keychain, a scripted
  // gateway, a scheduler run by hand; its jobs run where they are handed on.
  test::MemoryFileSystem files;
  // Made from `files`, which therefore has to be declared before it.
  platform::Environment glance_env = glance::testing::memory_home(files);
  platform::MemorySecretStore secrets;
  glance::testing::FakeAutostart autostart;
  glance::testing::FakeScheduler scheduler;
  glance::testing::FakeGateway gateway;
  std::unique_ptr<AppServices> services = std::move(*build_services(
      Settings{}, test_environment(), BackendParts{backend.poster(), [this](const platform::Environment& env) {
                                                     return backend.make_folder_chooser(env);
                                                   }}));
  // Filled by the hooks that make_host installs. Neither list is cleared when a host is replaced,
  // so entries of earlier hosts in the same test remain.
  std::vector<std::string> steps;
  std::vector<std::size_t> routed;
  // Optional so that make_host can put a differently configured host in its place in the middle of
  // a test.
  std::optional<AppHost> host;

  // The glance comes first, so that the host is made on services that already hold the one built
  // on the fakes.
  void SetUp() override {
    make_glance();
    make_host({});
  }

  // The services' glance on the fakes, reading the settings saved now.
  void make_glance() {
    // Cleared before the assignment below destroys the old glance, so the context never points at
    // a dead object; it is set again once the new one exists.
    services->context->glance = nullptr;
    services->glance = std::make_unique<glance::Glance>(
        glance::GlanceParts{glance_env, platform::linux_facts(), files, secrets, autostart, services->events, scheduler,
                            gateway.fetch(), [](const std::function<void()>& job) { job(); }, [] { return kNow; },
                            [this] { return services->context->language->load(); }, "/usr/bin/velmar-toolbox"});
    services->context->glance = services->glance.get();
  }

  void save_settings(const char* json) {
    // A failed assertion leaves only this helper, not the calling test, and the old glance then
    // stays in place.
    ASSERT_TRUE(glance::save_settings(glance::settings_from_json(Json::parse(json)).value(), glance_env,
                                      platform::linux_facts(), files));
    make_glance();
  }

  // A stored session and the account's figures at the gateway.
  void sign_in(double balance = 42.5, double spend = 0.6) {
    // The session's text is 48 times 'T', a pattern the alert test searches for in notifications
    // to show that it does not leak into them.
    ASSERT_TRUE(auth::save_session(secrets, {std::string(48, 'T'), std::nullopt}));
    answer(balance, spend);
  }
  // Only changes what the gateway will say; nothing is read until a refresh happens. Tests call it
  // before the action that should pick up the new figures.
  void answer(double balance, double spend) {
    Json profile;
    profile["balance"] = balance;
    Json usage;
    usage["today_cost"] = spend;
    usage["request_count"] = 12;
    gateway.answer(glance::kProfilePath, profile);
    gateway.answer(glance::kUsagePath, usage);
  }

  // The first launch, with what the account glance reports by then.
  void launch(const std::vector<std::string>& args = {}) {
    host->launched(args);
    settle();
  }

  void TearDown() override {
    // The tasks the host started end before it goes.
    services->runtime.wait_idle();
    // Runs what the finished tasks have posted while the host those jobs may call still exists.
    loop.run();
  }

  // Ends the current host and starts another on the same services and backend. The step and
  // routing hooks of `variant` are overwritten; its other fields reach the host as given.
  void make_host(HostVariant variant) {
    // The old host is gone before the new one is made, so two hosts never share the services and
    // the backend.
    host.reset();
    variant.step = [this](const char* name) { steps.emplace_back(name); };
    variant.routing = [this](std::size_t count) { routed.push_back(count); };
    host.emplace(*services, backend, std::move(variant));
  }

  // Sends `message` from the app's page and returns its reply, once the
  // command has run and the main loop has answered.
  std::string call(const std::string& message) {
    // Captured by reference in the callback, which works because settle delivers the reply before
    // this function returns.
    std::optional<std::string> reply;
    host->page_message(kStartUrl, message, [&](const std::string& text) {
      EXPECT_FALSE(reply) << "answered twice";
      reply = text;
    });
    settle();
    EXPECT_TRUE(reply) << message;
    // A missing reply has already been reported above; the empty text lets the test go on to its
    // own comparisons.
    return reply.value_or("");
  }

  // Lets the host's tasks end and their events reach the main loop.
  void settle() {
    // Tasks first, loop second: the tasks post their results to the loop, and running it earlier
    // would leave those results waiting.
    services->runtime.wait_idle();
    loop.run();
  }
};

TEST_F(AppHostTest, TheFirstLaunchOpensTheWindowWithItsPageThenSetsUpTheTray) {
  // Calls launched directly and does not settle, so the first account report has not arrived. That
  // is why exactly one tray, with the plain two-item menu, is expected below.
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
  // The page is loading before the window is shown, and the tray comes last, so nothing about the
  // tray can delay the window.
  EXPECT_EQ(backend.log, (std::vector<std::string>{"create_window", "create_web_view", "load app://app/index.html",
                                                   "show_window", "show_tray"}));
  // The host's own step names, reported through the hook make_host installs; they follow the same
  // order as the backend's log.
  EXPECT_EQ(steps, (std::vector<std::string>{"web-view", "window-shown", "tray"}));

  ASSERT_EQ(backend.trays.size(), 1U);
  const TrayModel& tray = backend.trays[0];
  EXPECT_EQ(tray.id, "main");
  EXPECT_EQ(tray.icon_name, "com.corvane.deruzev");
  EXPECT_EQ(tray.title, "VELMAR 工具箱");
  EXPECT_EQ(tray.items, (std::vector<MenuItem>{MenuItem::action("tray-show", "显示主窗口"),
                                               MenuItem::action("tray-quit", "退出")}));
  // The item for the tray icon's secondary action must be one of the menu's ids, here the one that
  // shows the window.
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
  // Automation switches the rule off unless `unique` keeps it, and leaving out "single-instance"
  // switches it off without automation. Leaving out the tray has no influence. The last case must
  // stay last, since its host is used after the loop.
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
    // Captures its own copy of the text, because the last host, and this predicate with it, is
    // still used after the loop's variables are gone.
    variant.leaves_out = [left_out](std::string_view part) { return part == left_out; };
    make_host(std::move(variant));
    // The fake's run returns immediately, so this only hands over the spec that the next lines
    // examine.
    EXPECT_EQ(host->run(), 0);
    ASSERT_TRUE(backend.ran);
    EXPECT_EQ(backend.ran->app_id, "com.corvane.deruzev");
    EXPECT_EQ(backend.ran->single_instance, c.single_instance);
  }
  // The benchmark's start without the tray shows none.
  backend.log.clear();
  // This host comes from the last case, the one without the tray.
  host->launched({});
  EXPECT_TRUE(backend.trays.empty());
  EXPECT_EQ(backend.log,
            (std::vector<std::string>{"create_window", "create_web_view", "load app://app/index.html", "show_window"}));
}

TEST_F(AppHostTest, TheTrayAndTheWindowTitleFollowTheLanguageThePageChooses) {
  launch();
  host->page_loaded(kStartUrl);
  backend.log.clear();
  ASSERT_EQ(backend.trays.size(), 2U);  // the plain menu, then the account signed out
  EXPECT_EQ(call(R"({"command":"set_language","args":{"language":"en"}})"), R"({"ok":{"language":"en"}})");
  // The host's texts change before the page learns its answer.
  EXPECT_EQ(backend.log, (std::vector<std::string>{"title VELMAR Toolbox", "show_tray"}));
  // One more than before: the menu is shown anew once for the change of language.
  ASSERT_EQ(backend.trays.size(), 3U);
  EXPECT_EQ(backend.trays[2].title, "VELMAR Toolbox");
  // The empty label is the separator between the account's line and the actions.
  EXPECT_EQ(labels_of(backend.trays[2]), (std::vector<std::string>{"Not signed in", "", "Show Main Window", "Quit"}));
  // Only the labels change: the items keep their ids.
  for (std::size_t i = 0; i < backend.trays[2].items.size(); ++i) {
    // Compared with the menu shown before the change. tray_item_chosen works by id, so ids that
    // changed with the language would break the choices.
    EXPECT_EQ(backend.trays[2].items[i].id, backend.trays[1].items[i].id);
    EXPECT_EQ(backend.trays[2].items[i].kind, backend.trays[1].items[i].kind);
  }
  EXPECT_EQ(backend.trays[2].items[2].id, "tray-show");
  EXPECT_EQ(backend.trays[2].items[3].id, "tray-quit");

  // Answers that leave the language as it is change nothing.
  backend.log.clear();
  // The first call repeats the language already set, the second is a command that has nothing to
  // do with language; neither may touch the title or the tray.
  call(R"({"command":"set_language","args":{"language":"en"}})");
  call(R"({"command":"cancel_browser_login"})");
  EXPECT_TRUE(backend.log.empty());

  // "system" is the desktop's locale, here not English.
  EXPECT_EQ(call(R"({"command":"set_language","args":{"language":"system"}})"), R"({"ok":{"language":"zh"}})");
  EXPECT_EQ(backend.log, (std::vector<std::string>{"title VELMAR 工具箱", "show_tray"}));
  // The texts go back to Chinese because the test environment's LANG is C.UTF-8, which does not
  // name English.
  EXPECT_EQ(labels_of(backend.trays.back()), (std::vector<std::string>{"未登录", "", "显示主窗口", "退出"}));
  EXPECT_EQ(backend.trays.back().title, "VELMAR 工具箱");
}

TEST_F(AppHostTest, TheLanguageChosenBeforeTheTrayIsShownIsTheTraysFirst) {
  // The host exists but has not been launched, so there is no window or tray to update yet. The
  // choice has to be remembered and used for the first ones.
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
  // Each case starts with an empty log, so an empty list means the host asked nothing of the
  // backend. Unknown and empty ids are ignored, and the tray restores a minimised window while a
  // later launch does not.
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
  // The colon is part of the match: "zanthor:" counts and "zanthor" does not. The scheme must also
  // start the argument, which rules out "xzanthor:".
  const std::vector<std::string> args = {"--unknown",
                                         "zanthor://oauth/callback?code=a",
                                         "https://x.invalid/",
                                         "ZANTHOR://oauth/callback?code=b",
                                         "zanthor:",
                                         "zanthor",
                                         "xzanthor://oauth/callback",
                                         "Zanthor:other"};
  // The accepted arguments keep their order and their own spelling; upper and lower case are
  // ignored only for the comparison.
  EXPECT_EQ(callback_urls(args),
            (std::vector<std::string>{"zanthor://oauth/callback?code=a", "ZANTHOR://oauth/callback?code=b",
                                      "zanthor:", "Zanthor:other"}));
  EXPECT_TRUE(callback_urls({}).empty());
}

TEST_F(AppHostTest, CallbackUrlsOfEveryLaunchAreRoutedAndTheirOutcomeWaitsForThePage) {
  // A callback without a pending sign-in is refused through the completion
  // event, which waits until the page has loaded.
  host->launched({"--unknown", "zanthor://oauth/callback?code=c", "https://x.invalid/"});
  // One routing for the launch, with a count of 1: of the three arguments only the second has the
  // sign-in scheme.
  EXPECT_EQ(routed, (std::vector<std::size_t>{1}));
  settle();
  // The refusal has reached the main loop by now, but no page has loaded, so it is held back.
  EXPECT_TRUE(backend.scripts.empty());
  host->page_loading();
  host->page_loaded(kStartUrl);
  // Drops the account's figures from the record itself, so that the later comparison with the full
  // list also holds.
  backend.scripts = page_scripts(backend.scripts);
  const std::string refused =
      event_script("oauth://completed",
                   wire::to_json(auth::SignInCompleted{false, Json(nullptr), "登录回调 state 无效，已拒绝本次登录"}));
  EXPECT_EQ(backend.scripts, (std::vector<std::string>{refused}));

  // A later launch: the window comes forward, its URLs are routed.
  backend.log.clear();
  host->launched_again({"zanthor://oauth/callback?code=d", "ZANTHOR://oauth/callback?code=e"});
  EXPECT_EQ(backend.log, (std::vector<std::string>{"present_window"}));
  // The second entry is 2 because both URLs of this launch are handed over in a single routing.
  EXPECT_EQ(routed, (std::vector<std::size_t>{1, 2}));
  settle();
  // One refusal for the first launch and two for the second make three, each URL being answered on
  // its own.
  EXPECT_EQ(backend.scripts, (std::vector<std::string>{refused, refused, refused}));

  // Launches without a callback URL route nothing.
  host->launched_again({"--unknown", "https://x.invalid/"});
  // No entry is added, not even a 0: without a callback URL the routing is not reached.
  EXPECT_EQ(routed, (std::vector<std::size_t>{1, 2}));
}

TEST_F(AppHostTest, TheBridgeAnswersThePageAndEventsWaitWhileItLoads) {
  host->launched({});
  // Refused calls are answered at once, dispatched ones on the main loop.
  std::vector<std::string> replies;
  // The command itself is valid; the page's address alone is the reason for the refusal.
  host->page_message("https://evil.example/", R"({"command":"cancel_browser_login"})",
                     [&](const std::string& text) { replies.push_back(text); });
  // An absent message stands for one that was not text.
  host->page_message(kStartUrl, std::nullopt, [&](const std::string& text) { replies.push_back(text); });
  EXPECT_EQ(replies, (std::vector<std::string>{R"({"error":"只接受应用自身页面的调用"})",
                                               R"({"error":"桥接消息必须是 JSON 文本"})"}));
  host->page_message(kStartUrl, R"({"command":"cancel_browser_login"})",
                     [&](const std::string& text) { replies.push_back(text); });
  // The third message was accepted and its command started, but its reply is posted to the main
  // loop, so the count stays at 2 until the loop runs.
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
  // Neither a foreign address nor an absent one may release the waiting events, or they would be
  // sent to a page that is not the app's.
  host->page_loaded("https://elsewhere.example/");  // not the app's page
  host->page_loaded(std::nullopt);
  EXPECT_TRUE(backend.scripts.empty());
  host->page_loaded(kStartUrl);
  // The page is there now, so this event goes out as soon as the loop runs, behind the one that
  // had waited.
  services->events.emit("ping", ping(2));
  loop.run();
  backend.scripts = page_scripts(backend.scripts);
  EXPECT_EQ(backend.scripts, (std::vector<std::string>{event_script("ping", ping(1)), event_script("ping", ping(2))}));
  // The page's process ends: the page is loaded again, and events wait for it.
  backend.log.clear();
  // The host answers by loading the start page again by itself; the window and the web view are
  // kept.
  host->page_process_ended();
  EXPECT_EQ(backend.log, (std::vector<std::string>{"load app://app/index.html"}));
  host->page_loading();
  services->events.emit("ping", ping(3));
  loop.run();
  // Still the two earlier pings: from page_loading until page_loaded the third one waits.
  EXPECT_EQ(backend.scripts.size(), 2U);
  host->page_loaded(kStartUrl);
  EXPECT_EQ(backend.scripts.back(), event_script("ping", ping(3)));
  // Once the window is gone, nothing more reaches a page.
  host->window_closed();
  services->events.emit("ping", ping(4));
  loop.run();
  host->page_loaded(kStartUrl);
  // The fourth ping is dropped, not held back: even a late page_loaded after the window's end
  // brings no more scripts.
  EXPECT_EQ(backend.scripts.size(), 3U);
}

TEST_F(AppHostTest, TheHostAnswersTheSchemeNavigationAndDialogs) {
  // The bare root is answered with the index page.
  const SchemeAnswer index = host->app_request("app://app/", "/");
  EXPECT_EQ(index.status, 200U);
  EXPECT_EQ(index.media_type, "text/html");
  // Only the host name differs from an allowed address, and that is enough for a 404.
  EXPECT_EQ(host->app_request("app://evil/index.html", "/index.html").status, 404U);
  // Two requests were answered but the step is reported once, and as the host was never launched
  // it is the only step.
  EXPECT_EQ(steps, (std::vector<std::string>{"first-request"}));

  struct Case {
    std::optional<std::string_view> url;
    bool allowed = false;
  };
  // Scheme and host must both be "app", and no port may follow. A fragment such as #/keys is
  // allowed, and an address that is absent is refused.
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
  // False tells the backend that the host did not take the dialog. The host must then leave the
  // answer alone, or the dialog could be answered twice.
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
  // A confirmation about deleting gets the verb as its accept label and the final flag set,
  // instead of a plain OK.
  EXPECT_EQ(backend.questions[0],
            (QuestionDialog{"VELMAR 工具箱", "确定删除密钥“work”？该操作不可撤销。", "删除", "取消", true}));
  // The window's answer is passed on by hand here; script_dialog returned before the user had
  // chosen.
  backend.answers[0](true);

  call(R"({"command":"set_language","args":{"language":"en"}})");
  EXPECT_TRUE(asked(ScriptDialog::Kind::alert, "Done."));
  ASSERT_EQ(backend.questions.size(), 2U);
  // An alert has nothing to decide, so its cancel label is empty and the final flag is off. Title
  // and button follow the language chosen just before.
  EXPECT_EQ(backend.questions[1], (QuestionDialog{"VELMAR Toolbox", "Done.", "OK", "", false}));
  backend.answers[1](false);
  // Both answers reach the page unchanged and in order, the false given for the alert included.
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
  // No task was waited for and the loop was not run, so the reply cannot have come from a
  // dispatched command.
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
  EXPECT_FALSE(backend.trays.empty());
}

TEST_F(AppHostTest, TheDeveloperHooksSendTestEventsOnSignals) {
  HostVariant variant;
  variant.options.automation = true;
  // The hooks exist only in a host given this start function, so the other tests run without them.
  variant.developer_start = start_test_hooks;
  make_host(std::move(variant));
  host->launched({"--test-event"});
  EXPECT_TRUE(backend.view->automation);
  // Checked first because the lookup with [] below would otherwise insert an empty function, and
  // calling that throws.
  ASSERT_TRUE(backend.signals.contains(SIGUSR1));
  ASSERT_TRUE(backend.signals.contains(SIGUSR2));
  backend.signals[SIGUSR1]();
  loop.run();
  host->page_loaded(kStartUrl);
  OrderedJson first = OrderedJson::object();
  first["n"] = 0;
  OrderedJson second = OrderedJson::object();
  second["n"] = 1;
  // The pings are numbered from 0. Both were sent before the page had loaded, so they arrive
  // together and in order.
  EXPECT_EQ(page_scripts(backend.scripts), (std::vector<std::string>{event_script("velmar-test://ping", first),
                                                                     event_script("velmar-test://ping", second)}));
  // The folder chooser is asked from a worker; its answer is an event.
  backend.signals[SIGUSR2]();
  // Running the loop alone would not do here: the worker has to finish before its event can be
  // posted.
  settle();
  OrderedJson cancelled = OrderedJson::object();
  // The fake backend offers a chooser that picks nothing, which the page sees as a null folder.
  cancelled["folder"] = nullptr;
  EXPECT_EQ(backend.scripts.back(), event_script("velmar-test://folder", cancelled));
}

// ------------------------------------------------ the account in the tray

TEST(TrayMenuModel, ShowsTheAccountInEachStateAndLanguage) {
  using glance::AccountGlance;
  using glance::GlanceState;
  // Knows a single instant and answers "?" for any other, so a menu built from a wrong time would
  // show it.
  const ClockText clock = [](std::int64_t ms) { return ms == kReadAtMs ? std::string("14:05") : std::string("?"); };
  struct Case {
    const char* name;
    std::optional<AccountGlance> glance;
    std::vector<std::string> zh;
    std::vector<std::string> en;
    const char* label;
  };
  // The same glance is expected in both languages. `label` is the short text beside the icon: the
  // balance when there is one to show, otherwise empty. In the expired case figures are present in
  // the glance and must still not appear. Amounts have two decimals and grouped thousands, so
  // 1234.5 becomes US$1,234.50.
  const Case cases[] = {
      {"not heard of yet", std::nullopt, {"显示主窗口", "退出"}, {"Show Main Window", "Quit"}, ""},
      {"signed out",
       AccountGlance{GlanceState::signed_out, {}, {}, {}, {}},
       {"[未登录]", "-", "显示主窗口", "退出"},
       {"[Not signed in]", "-", "Show Main Window", "Quit"},
       ""},
      {"read",
       AccountGlance{GlanceState::ok, 42.5, 0.6, 12, kReadAtMs},
       {"[余额 US$42.50]", "[今日消费 US$0.60]", "[更新于 14:05]", "立即刷新", "-", "显示主窗口", "退出"},
       {"[Balance US$42.50]", "[Today's spend US$0.60]", "[Updated 14:05]", "Refresh now", "-", "Show Main Window",
        "Quit"},
       "US$42.50"},
      {"read without a spend",
       AccountGlance{GlanceState::ok, 1234.5, std::nullopt, std::nullopt, kReadAtMs},
       {"[余额 US$1,234.50]", "[今日消费 —]", "[更新于 14:05]", "立即刷新", "-", "显示主窗口", "退出"},
       {"[Balance US$1,234.50]", "[Today's spend —]", "[Updated 14:05]", "Refresh now", "-", "Show Main Window",
        "Quit"},
       "US$1,234.50"},
      {"not read yet",
       AccountGlance{GlanceState::unknown, {}, {}, {}, {}},
       {"[余额 —]", "[今日消费 —]", "[尚未更新]", "立即刷新", "-", "显示主窗口", "退出"},
       {"[Balance —]", "[Today's spend —]", "[Not updated yet]", "Refresh now", "-", "Show Main Window", "Quit"},
       ""},
      {"failing with the last good figures",
       AccountGlance{GlanceState::failing, 42.5, 0.6, 12, kReadAtMs},
       {"[余额 US$42.50]", "[今日消费 US$0.60]", "[更新于 14:05]", "[上次刷新失败]", "立即刷新", "-", "显示主窗口",
        "退出"},
       {"[Balance US$42.50]", "[Today's spend US$0.60]", "[Updated 14:05]", "[Last refresh failed]", "Refresh now", "-",
        "Show Main Window", "Quit"},
       "US$42.50"},
      {"failing before any reading",
       AccountGlance{GlanceState::failing, {}, {}, {}, {}},
       {"[余额 —]", "[今日消费 —]", "[尚未更新]", "[上次刷新失败]", "立即刷新", "-", "显示主窗口", "退出"},
       {"[Balance —]", "[Today's spend —]", "[Not updated yet]", "[Last refresh failed]", "Refresh now", "-",
        "Show Main Window", "Quit"},
       ""},
      {"expired: the figures are no longer shown",
       AccountGlance{GlanceState::expired, 42.5, 0.6, 12, kReadAtMs},
       {"[登录已过期]", "-", "显示主窗口", "退出"},
       {"[Signed out: the session expired]", "-", "Show Main Window", "Quit"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const i18n::Language language : {i18n::Language::zh, i18n::Language::en}) {
      // Has to live until the model is built, because the menu's texts are chosen in the language
      // of the current scope.
      const i18n::LanguageScope scope(language);
      const TrayModel model = tray_menu_model(c.glance, clock);
      EXPECT_EQ(shown_items(model), language == i18n::Language::zh ? c.zh : c.en);
      EXPECT_EQ(model.label, c.label);
      const std::string title = language == i18n::Language::zh ? "VELMAR 工具箱" : "VELMAR Toolbox";
      const std::string balance = language == i18n::Language::zh ? " · 余额 " : " · Balance ";
      // Without a label the title is the bare name; with one, the balance is appended, as in
      // "VELMAR Toolbox · Balance US$42.50".
      EXPECT_EQ(model.title, *c.label == '\0' ? title : title + balance + c.label);
      EXPECT_EQ(model.secondary_item, "tray-show");
      // Only the refresh, the window and quitting can be chosen.
      for (const MenuItem& item : model.items) {
        // Checked in both directions: these three ids must be actions, and lines of text and
        // separators must not be.
        const bool chosen = item.id == "tray-refresh" || item.id == "tray-show" || item.id == "tray-quit";
        EXPECT_EQ(item.kind == MenuItem::Kind::action, chosen) << item.id;
      }
    }
  }
}

TEST(LocalClockText, IsTheMachinesTimeOfDay) {
  // The zone of the machine, in the POSIX form that needs no zone files.
  const char* before = std::getenv("TZ");  // NOLINT(concurrency-mt-unsafe): no other thread reads it here
  // Copied into a string at once, because the pointer from getenv may no longer be valid after the
  // setenv calls below.
  const std::optional<std::string> saved = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
  struct Case {
    const char* zone;
    std::int64_t ms;
    const char* text;
  };
  // POSIX offsets count westwards: JST-9 is nine hours ahead of UTC, so 06:05 becomes 15:05, and
  // EST5 is five behind, giving 01:05. Adding 59,999 ms stays within the same minute, so nothing
  // is rounded up. One millisecond before the epoch must be 23:59 of the day before; rounding
  // towards zero would give 00:00.
  const Case cases[] = {{"UTC0", kReadAtMs, "06:05"},
                        {"JST-9", kReadAtMs, "15:05"},
                        {"EST5", kReadAtMs, "01:05"},
                        {"UTC0", kReadAtMs + 59999, "06:05"},
                        {"UTC0", -1, "23:59"}};
  for (const Case& c : cases) {
    setenv("TZ", c.zone, 1);  // NOLINT(concurrency-mt-unsafe)
    // Makes the C library take up the changed TZ; not every conversion function rereads it.
    tzset();
    EXPECT_EQ(local_clock_text(c.ms), c.text) << c.zone << " " << c.ms;
  }
  // Puts the zone back for the tests that follow in this process. A variable that was not set is
  // removed, as an empty one would not be the same.
  if (saved) {
    setenv("TZ", saved->c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
  } else {
    unsetenv("TZ");  // NOLINT(concurrency-mt-unsafe)
  }
  tzset();
}

TEST_F(AppHostTest, TheTrayShowsTheAccountAndRefreshesItWhenAsked) {
  sign_in();
  launch();
  // The plain menu at launch, then the one with the figures once the first refresh has reported.
  ASSERT_EQ(backend.trays.size(), 2U);
  // Refers into the list of trays, so it may only be used until the next tray is added; the
  // refresh below comes after its last use.
  const TrayModel& read = backend.trays.back();
  EXPECT_EQ(shown_items(read), (std::vector<std::string>{"[余额 US$42.50]", "[今日消费 US$0.60]",
                                                         "[更新于 " + local_clock_text(kReadAtMs) + "]", "立即刷新",
                                                         "-", "显示主窗口", "退出"}));
  EXPECT_EQ(read.title, "VELMAR 工具箱 · 余额 US$42.50");
  EXPECT_EQ(read.label, "US$42.50");
  // A refresh makes two requests, the profile and then the usage; the counts further down rise in
  // steps of two.
  EXPECT_EQ(gateway.requests(),
            (std::vector<std::string>{std::string(glance::kProfilePath), std::string(glance::kUsagePath)}));

  // "立即刷新" reads the account again; the menu follows.
  answer(41.8, 1.3);
  // The tray does not change at once: the account is read by a task, and settle waits for it and
  // for the new menu.
  host->tray_item_chosen("tray-refresh");
  settle();
  EXPECT_EQ(gateway.requests().size(), 4U);
  EXPECT_EQ(shown_items(backend.trays.back())[0], "[余额 US$41.80]");
  EXPECT_EQ(shown_items(backend.trays.back())[1], "[今日消费 US$1.30]");
  // The interval's refresh too.
  answer(40, 2);
  // One refresh interval under the default settings, which brings the requests from 4 to 6.
  scheduler.advance(std::chrono::minutes(15));
  settle();
  EXPECT_EQ(gateway.requests().size(), 6U);
  EXPECT_EQ(backend.trays.back().label, "US$40.00");

  // In the page's language, with the figures.
  call(R"({"command":"set_language","args":{"language":"en"}})");
  // The last figures are kept by the host, so a change of language can redraw the whole menu
  // without another reading.
  EXPECT_EQ(shown_items(backend.trays.back()),
            (std::vector<std::string>{"[Balance US$40.00]", "[Today's spend US$2.00]",
                                      "[Updated " + local_clock_text(kReadAtMs) + "]", "Refresh now", "-",
                                      "Show Main Window", "Quit"}));
  // A failed refresh keeps the figures and says so.
  gateway.refuse(glance::kProfilePath, std::nullopt);
  // Refused without a status, which counts as a failure that may pass: the old balance stays as
  // the label and a fourth line reports the trouble.
  host->tray_item_chosen("tray-refresh");
  settle();
  EXPECT_EQ(shown_items(backend.trays.back())[3], "[Last refresh failed]");
  EXPECT_EQ(backend.trays.back().label, "US$40.00");
  // A session the gateway rejects: the menu says it expired.
  gateway.refuse(glance::kProfilePath, 401);
  host->tray_item_chosen("tray-refresh");
  settle();
  // A 401 is final for this session, so figures, refresh item and balance in the title all
  // disappear together.
  EXPECT_EQ(shown_items(backend.trays.back()),
            (std::vector<std::string>{"[Signed out: the session expired]", "-", "Show Main Window", "Quit"}));
  EXPECT_EQ(backend.trays.back().title, "VELMAR Toolbox");
}

TEST_F(AppHostTest, SignedOutTheTraySaysSoAndNothingIsAsked) {
  launch();
  EXPECT_EQ(shown_items(backend.trays.back()), (std::vector<std::string>{"[未登录]", "-", "显示主窗口", "退出"}));
  host->tray_item_chosen("tray-refresh");  // not in this menu; asks nothing of the gateway either
  // A whole day of intervals passes without a session, and the refresh chosen by hand is no
  // exception: the gateway must not be asked without one.
  scheduler.advance(std::chrono::hours(24));
  settle();
  EXPECT_TRUE(gateway.requests().empty());
}

TEST_F(AppHostTest, WithTheTrayModeClosingHidesTheWindowAndLetsItsWebViewGo) {
  // Saved before the launch, with new glance built from it, so the tray mode is on from the start.
  save_settings(R"({"keepInTray":true,"startAtLogin":false,"refreshMinutes":15,"balanceAlert":{"on":false,
    "below":null},"budgetAlert":{"on":false,"above":null},"keyQuotaAlert":{"on":false}})");
  sign_in();
  launch();
  host->page_loaded(kStartUrl);
  backend.log.clear();
  // New figures are set before the window closes, so a tray showing them proves that hiding itself
  // caused a reading.
  answer(41, 1);
  EXPECT_EQ(host->close_requested(), CloseAction::hide);
  // Compared before settle on purpose; the tray's update from the refresh would otherwise be a
  // third entry.
  EXPECT_EQ(backend.log, (std::vector<std::string>{"hide_window", "release_web_view"}));
  // Hiding reads the account, so the tray is fresh.
  settle();
  // Two requests from the launch and two from hiding the window.
  EXPECT_EQ(gateway.requests().size(), 4U);
  EXPECT_EQ(backend.log.back(), "show_tray");
  EXPECT_EQ(backend.trays.back().label, "US$41.00");

  // "显示主窗口" builds the web view anew and loads the page.
  for (const char* again : {"tray", "second launch"}) {
    SCOPED_TRACE(again);
    backend.log.clear();
    if (std::string_view(again) == "tray") {
      host->tray_item_chosen("tray-show");
    } else {
      host->launched_again({});
    }
    // create_window is missing because the window was only hidden; the view and its page are what
    // has to be made again, before the window comes forward.
    EXPECT_EQ(backend.log, (std::vector<std::string>{
                               "create_web_view", "load app://app/index.html",
                               std::string_view(again) == "tray" ? "present_window unminimised" : "present_window"}));
    host->page_loading();
    host->page_loaded(kStartUrl);
    backend.log.clear();
    EXPECT_EQ(host->close_requested(), CloseAction::hide);
    EXPECT_EQ(backend.log, (std::vector<std::string>{"hide_window", "release_web_view"}));
    // Lets the refresh started by hiding finish, so that its tray update does not land in the log
    // of the next round.
    settle();
  }
  // While hidden the tray goes on, and "退出" ends the app.
  backend.log.clear();
  // Quitting from the tray needs no window: the view is not rebuilt first.
  host->tray_item_chosen("tray-quit");
  EXPECT_EQ(backend.log, (std::vector<std::string>{"quit"}));
}

TEST_F(AppHostTest, TheTrayModeTakesEffectAsSoonAsItIsSaved) {
  launch();
  host->page_loaded(kStartUrl);
  // The starting point: with the default settings the window closes for good.
  EXPECT_EQ(host->close_requested(), CloseAction::close);
  const std::string on = call(R"({"command":"set_app_settings","args":{"settings":{"keepInTray":true,
    "startAtLogin":true,"refreshMinutes":5,"balanceAlert":{"on":false,"below":null},"budgetAlert":{"on":false,
    "above":null},"keyQuotaAlert":{"on":false}}}})");
  // Tests only the beginning of the reply, since further settings follow in it.
  ASSERT_EQ(on.rfind(R"({"ok":{"keepInTray":true,"startAtLogin":true,"refreshMinutes":5)", 0), 0U) << on;
  settle();
  // The entry is registered with the program path that make_glance hands to the glance.
  EXPECT_EQ(autostart.enabled_with, "/usr/bin/velmar-toolbox");
  EXPECT_EQ(host->close_requested(), CloseAction::hide);
  // Brings the window back after it was hidden, so that the last check again concerns an open
  // window.
  host->tray_item_chosen("tray-show");
  host->page_loaded(kStartUrl);
  call(R"({"command":"set_app_settings","args":{"settings":{"keepInTray":false,"startAtLogin":true,
    "refreshMinutes":5,"balanceAlert":{"on":false,"below":null},"budgetAlert":{"on":false,"above":null},
    "keyQuotaAlert":{"on":false}}}})");
  settle();
  // Turning the tray mode off also takes the autostart entry away, even though startAtLogin is
  // still true in this request.
  EXPECT_FALSE(autostart.enabled_with);
  EXPECT_EQ(host->close_requested(), CloseAction::close);
}

TEST_F(AppHostTest, WithoutATrayClosingEndsTheAppWhateverTheSetting) {
  save_settings(R"({"keepInTray":true,"startAtLogin":false,"refreshMinutes":15,"balanceAlert":{"on":false,
    "below":null},"budgetAlert":{"on":false,"above":null},"keyQuotaAlert":{"on":false}})");
  HostVariant variant;
  // The setting asks for the tray but this host has none. Hiding the window would leave no way to
  // bring it back, so closing must really close.
  variant.leaves_out = [](std::string_view part) { return part == "tray"; };
  make_host(std::move(variant));
  launch({"--hidden"});
  // Started as from the autostart entry, it opens the window all the same.
  EXPECT_EQ(backend.log,
            (std::vector<std::string>{"create_window", "create_web_view", "load app://app/index.html", "show_window"}));
  EXPECT_EQ(host->close_requested(), CloseAction::close);
}

TEST_F(AppHostTest, TheAutostartEntryStartsTheAppHiddenWhenTheTrayModeIsOn) {
  struct Case {
    const char* name;
    bool keep_in_tray;
    std::vector<std::string> args;
    std::vector<std::string> asked;
  };
  // Both conditions are needed for a hidden start, the argument and the tray mode; either one
  // alone gives this usual order.
  const std::vector<std::string> normal = {"create_window", "create_web_view", "load app://app/index.html",
                                           "show_window", "show_tray"};
  const Case cases[] = {
      {"from the entry, tray mode off", false, {"--hidden"}, normal},
      {"from the menu, tray mode on", true, {}, normal},
      {"from the entry, tray mode on", true, {"--hidden"}, {"create_window", "show_tray"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string settings = R"({"keepInTray":)" + std::string(c.keep_in_tray ? "true" : "false") +
                           R"(,"startAtLogin":false,"refreshMinutes":15,"balanceAlert":{"on":false,"below":null},
                           "budgetAlert":{"on":false,"above":null},"keyQuotaAlert":{"on":false}})";
    save_settings(settings.c_str());
    // After save_settings, so that the new host is made on the glance that has read this case's
    // settings.
    make_host({});
    backend.log.clear();
    host->launched(c.args);
    EXPECT_EQ(backend.log, c.asked);
    // Ends this host's tasks before the next round replaces the glance and the host.
    settle();
  }
  // Hidden, the first refresh is made and the tray shows it.
  sign_in();
  backend.log.clear();
  host->launched_again({"--hidden"});  // the entry again: the window stays hidden
  EXPECT_TRUE(backend.log.empty());
  // The host of the last case is still running hidden. It was launched signed out, so the session
  // stored just now is noticed through this refresh.
  host->tray_item_chosen("tray-refresh");
  settle();
  EXPECT_EQ(backend.trays.back().label, "US$42.50");
  // A later launch shows the window, with its page.
  backend.log.clear();
  host->launched_again({});
  // The first view of this process is made here, since the hidden start had left it out.
  EXPECT_EQ(backend.log, (std::vector<std::string>{"create_web_view", "load app://app/index.html", "present_window"}));
}

TEST_F(AppHostTest, WhileNoPageIsThereOnlyTheLastEventOfEachNameWaits) {
  save_settings(R"({"keepInTray":true,"startAtLogin":false,"refreshMinutes":15,"balanceAlert":{"on":false,
    "below":null},"budgetAlert":{"on":false,"above":null},"keyQuotaAlert":{"on":false}})");
  sign_in();
  launch({"--hidden"});
  // A hidden day of refreshes, and notifications clicked meanwhile... then
  // the window: the page hears the last of each.
  for (int i = 0; i < 1000; ++i) {
    // The figures differ in each round, so the one that arrives in the end can be told from the
    // others: the last round, i = 999, sets a balance of 100 - 99.9 and a spend of 99.9.
    answer(100 - (i / 10.0), i / 10.0);
    // One interval, hence one refresh. The glance's jobs run inside this call, while what they
    // report waits for settle.
    scheduler.advance(std::chrono::minutes(15));
  }
  OrderedJson ping = OrderedJson::object();
  ping["n"] = 1;
  services->events.emit("velmar-test://ping", ping);
  ping["n"] = 2;
  services->events.emit("velmar-test://ping", ping);
  settle();
  // 2 requests from the launch and 2 for each of the 1000 intervals make 2002.
  EXPECT_GT(gateway.requests().size(), 2000U);
  host->notification_chosen("keys");
  host->tray_item_chosen("tray-show");
  // Asks for another page than the click before it; only this later request may survive.
  host->notification_chosen("overview");
  settle();
  // The web view exists since the tray choice, but its page has not loaded, so nothing may be sent
  // yet.
  EXPECT_TRUE(backend.scripts.empty());
  host->page_loading();
  host->page_loaded(kStartUrl);
  glance::AccountGlance last = services->glance->current();
  // An exact comparison works because 999 / 10.0 and the literal 99.9 are the same double, so both
  // sides subtract the same number.
  EXPECT_EQ(last.balance, 100 - 99.9);
  // Three scripts stand for a thousand and more account reports, two pings and two requests for a
  // page: a later event replaces the waiting one of the same name.
  EXPECT_EQ(backend.scripts,
            (std::vector<std::string>{event_script("account://glance", wire::to_json(last)),
                                      event_script("velmar-test://ping", ping), show_page_script("overview")}));
}

TEST_F(AppHostTest, AlertsAreNotificationsThatOpenTheWindowAtTheirPage) {
  // The limits are chosen against sign_in's figures: a balance of 42.5 lies below 50 and alerts, a
  // spend of 0.6 lies below the budget of 1 and does not.
  save_settings(R"({"keepInTray":true,"startAtLogin":false,"refreshMinutes":15,"balanceAlert":{"on":true,
    "below":50},"budgetAlert":{"on":true,"above":1},"keyQuotaAlert":{"on":true}})");
  sign_in();
  // 9 of 10 used is 90 %, enough for the key alert. The key's text is there so that the test can
  // look for it in the notifications.
  gateway.answer(glance::kKeysPath, Json::parse(R"({"items":[{"id":7,"name":"ci","key":"sk-live-secret","quota":10,
    "used_quota":9}]})"));
  launch();
  host->page_loaded(kStartUrl);
  // The balance below its line and the key at 80 %; the spend under budget.
  ASSERT_EQ(backend.notifications.size(), 2U);
  EXPECT_EQ(backend.notifications[0].id, "balance");
  EXPECT_EQ(backend.notifications[0].title, "VELMAR 余额不足");
  EXPECT_EQ(backend.notifications[0].body, "余额 US$42.50，低于 US$50.00");
  EXPECT_EQ(backend.notifications[0].action, "overview");
  // The id ends with the key's own id, so alerts for different keys are kept apart.
  EXPECT_EQ(backend.notifications[1].id, "key-quota:7");
  EXPECT_EQ(backend.notifications[1].action, "keys");
  // Notifications may be seen by others on the screen, so neither the key nor the stored session
  // may appear in title or body.
  for (const Notification& n : backend.notifications) {
    EXPECT_EQ((n.title + n.body).find("sk-live"), std::string::npos);
    EXPECT_EQ((n.title + n.body).find(std::string(48, 'T')), std::string::npos);
  }

  // Clicked while the window is open: it comes forward and the page is
  // asked to show the page.
  backend.log.clear();
  host->notification_chosen("keys");
  settle();
  EXPECT_EQ(backend.log, (std::vector<std::string>{"present_window unminimised"}));
  // The page is open, so the request goes out at once; the account's figures are filtered away
  // before the last script is taken.
  EXPECT_EQ(page_scripts(backend.scripts).back(), show_page_script("keys"));

  // Clicked while hidden: the web view is built anew, and the page is asked
  // once it has loaded.
  host->close_requested();
  settle();
  backend.log.clear();
  // Emptied after hiding, so that the next checks see only what follows the click.
  backend.scripts.clear();
  host->notification_chosen("overview");
  settle();
  EXPECT_EQ(backend.log,
            (std::vector<std::string>{"create_web_view", "load app://app/index.html", "present_window unminimised"}));
  EXPECT_TRUE(backend.scripts.empty());
  host->page_loading();
  host->page_loaded(kStartUrl);
  EXPECT_EQ(page_scripts(backend.scripts), std::vector<std::string>{show_page_script("overview")});

  // An alert while hidden: "显示主窗口" opens its page.
  host->close_requested();
  settle();
  // Only the spend changes. The balance is still under its limit but has already been reported, so
  // one new notification is expected, not two.
  answer(42.5, 1.5);
  host->tray_item_chosen("tray-refresh");
  settle();
  ASSERT_EQ(backend.notifications.size(), 3U);
  EXPECT_EQ(backend.notifications[2].id, "budget");
  EXPECT_EQ(backend.notifications[2].body, "今日消费 US$1.50，超过预算 US$1.00");
  backend.scripts.clear();
  // The notification was never clicked. Opening the window from the tray takes up the page that
  // belongs to the alert that came while it was hidden.
  host->tray_item_chosen("tray-show");
  settle();
  host->page_loading();
  host->page_loaded(kStartUrl);
  EXPECT_EQ(page_scripts(backend.scripts), std::vector<std::string>{show_page_script("overview")});
  // Once only: the next "显示主窗口" just shows the window.
  backend.scripts.clear();
  host->tray_item_chosen("tray-show");
  settle();
  EXPECT_TRUE(page_scripts(backend.scripts).empty());

  // The same figures again: no notification repeats, also not after a
  // restart.
  host->tray_item_chosen("tray-refresh");
  // A restart in small: glance and host are new, while the in-memory disk and keychain stay as
  // they were.
  make_glance();
  make_host({});
  launch();
  // Unchanged since the budget alert, although the balance, the key and the spend are all still
  // beyond their limits.
  EXPECT_EQ(backend.notifications.size(), 3U);
  // Actions the host never gave are nothing.
  backend.log.clear();
  // The names must match exactly: "Overview" with a capital is as unknown as an empty action, and
  // none of them brings the window forward.
  for (const char* action : {"", "settings-x", "app.quit", "Overview"}) host->notification_chosen(action);
  EXPECT_TRUE(backend.log.empty());
}

TEST(RunHost, BuildsTheServicesThenRunsTheBackendOrSaysWhyItCannot) {
  MainLoop loop;
  FakeBackend backend{loop};
  // The fake's run returns 0 at once, and that value is passed through as the result of the start.
  EXPECT_EQ(run_host(backend, test_environment(), HostVariant{}), 0);
  ASSERT_TRUE(backend.ran);
  EXPECT_TRUE(backend.ran->single_instance);

  // A gateway client that cannot be made (its extra CA file is missing) ends
  // the start before the backend runs.
  FakeBackend unstarted{loop};
  HostVariant variant;
  // Names a file that does not exist, which makes building the services fail.
  variant.options.ca_file = "/nonexistent/velmar-ca.pem";
  // Has to begin before run_host, since the reason is printed to stderr during the call.
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_host(unstarted, test_environment(), std::move(variant)), 1);
  const std::string said = testing::internal::GetCapturedStderr();
  // Only the beginning is fixed; the reason after it may differ between systems.
  EXPECT_EQ(said.rfind("failed to initialize VELMAR client: ", 0), 0U) << said;
  // Still empty, so the failure ended the start before the backend was entered.
  EXPECT_FALSE(unstarted.ran);
}

TEST(WebViewDataFolder, IsInTheAppsDataFolder) {
  platform::Environment env;
  env.home = "/home/tester";
  const platform::PlatformFacts& facts = platform::linux_facts();
  // With no XDG data folder set, the default below the home folder is used.
  EXPECT_EQ(web_view_data_folder(env, facts), "/home/tester/.local/share/VELMAR Deruzev/webview");
  env.xdg_data_home = "/data/tester";
  // A set XDG data folder replaces the home folder and ".local/share" together; only the app's own
  // part of the path stays the same.
  EXPECT_EQ(web_view_data_folder(env, facts), "/data/tester/VELMAR Deruzev/webview");
}

}  // namespace
}  // namespace velmar::app
