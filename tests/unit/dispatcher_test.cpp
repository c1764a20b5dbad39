#include "native/commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "native/commands/command.hpp"
#include "native/commands/glance_parts.hpp"
#include "native/platform/memory_secret_store.hpp"
#include "native/platform/posix/posix_file_system.hpp"
#include "native/platform/posix/spawn_process_runner.hpp"
#include "native/platform/xdg_autostart.hpp"
#include "native/toolconfig/backups.hpp"
#include "native/toolconfig/config_states.hpp"
#include "tests/support/temp_dir.hpp"

namespace velmar::commands {
namespace {

struct NoLauncher final : platform::Launcher {
  Status open_url(const std::string&) override { return {}; }
  Status reveal_in_file_manager(const std::string&) override { return {}; }
  Status open_application(const std::string&) override { return {}; }
  Status open_in_terminal(const std::string&, const std::string&) override { return {}; }
};
struct NoChooser final : platform::FolderChooser {
  Result<std::optional<std::string>> choose() override { return std::optional<std::string>{}; }
};
struct NoEvents final : platform::EventSink {
  void emit(const std::string&, const OrderedJson&) override {}
};

// The arguments of the test commands.
struct Count {
  std::uint64_t n = 0;
};
constexpr auto wire_description(wire::Of<Count> /*tag*/) { return wire::fields(wire::member("n", &Count::n)); }

struct Page {
  std::optional<std::uint32_t> page;
};
constexpr auto wire_description(wire::Of<Page> /*tag*/) { return wire::fields(wire::member("page", &Page::page)); }

class DispatcherTest : public ::testing::Test {
 protected:
  platform::SpawnProcessRunner processes;
  NoLauncher launcher;
  NoChooser chooser;
  platform::MemorySecretStore secrets;
  NoEvents events;
  // Small pools, so a burst fills one with a few calls.
  static constexpr int kTaskThreads = 2;
  static constexpr int kWorkerThreads = 2;
  Runtime runtime{kTaskThreads, kWorkerThreads};
  std::unique_ptr<gateway::VelmarClient> client = std::move(*gateway::VelmarClient::create(Settings{}));
  auth::NativeAuthState auth;
  Context context{Settings{},
                  platform::Environment{},
                  platform::linux_facts(),
                  processes,
                  platform::posix_file_system(),
                  launcher,
                  chooser,
                  secrets,
                  events,
                  runtime,
                  *client,
                  auth};
  Dispatcher dispatcher{context};

  // Calls and waits for the single answer.
  Answer call(const std::string& name, Json args = Json::object()) {
    std::promise<Answer> promise;
    std::atomic<int> answers{0};
    dispatcher.call(name, std::move(args), [&](Answer a) {
      ++answers;
      promise.set_value(std::move(a));
    });
    Answer answer = promise.get_future().get();
    runtime.wait_idle();
    EXPECT_EQ(answers.load(), 1);
    return answer;
  }
};

TEST_F(DispatcherTest, UnknownAndCaseDifferentNamesAreNotFound) {
  dispatcher.add(command("echo", Kind::sync, [](Context&) -> Answer { return OrderedJson(1); }));
  for (const char* name : {"Echo", "ECHO", "echo ", "", "get_tool_statuses"}) {
    auto answer = call(name);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "未知命令：" + std::string(name));
  }
}

TEST_F(DispatcherTest, SyncCommandsAnswerBeforeTheCallReturns) {
  dispatcher.add(command("nothing", Kind::sync, [](Context&) -> Answer { return OrderedJson(nullptr); }));
  bool answered = false;
  // The answer is read where it is: GCC 12 at -O3 takes the JSON inside a
  // moved-in copy for uninitialised (-Wmaybe-uninitialized).
  dispatcher.call("nothing", Json::object(), [&](const Answer& a) {
    answered = true;
    EXPECT_TRUE(a && a->is_null());
  });
  EXPECT_TRUE(answered);
}

TEST_F(DispatcherTest, ArgumentErrorsFailBeforeTheBodyRuns) {
  std::atomic<bool> ran{false};
  dispatcher.add(command("list", Kind::task, [&](const Page&, Context&) -> Answer {
    ran = true;
    return OrderedJson(nullptr);
  }));
  auto answer = call("list", Json{{"page", -1}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "命令 list 的参数 page 无效：需要32 位无符号整数");
  EXPECT_FALSE(ran);
  EXPECT_EQ(call("list", Json::array()).error(), "命令 list 的参数必须是 JSON 对象");
  // Keys the command does not take are ignored.
  EXPECT_TRUE(call("list", Json{{"page", 2}, {"other", "x"}}));
  EXPECT_TRUE(ran);
}

// A command's table entry comes from its function: the argument record
// declares the arguments, the answer type the shape, and the answer is
// written in that type's wire form (a Status answers null).
TEST_F(DispatcherTest, ATypedFunctionDeclaresAndAnswersItself) {
  const CommandSpec repeat =
      command("repeat", Kind::task, [](const Count& args, Context&) -> Result<std::vector<std::optional<std::string>>> {
        if (args.n > 3) return fail("too many");
        return std::vector<std::optional<std::string>>(args.n, "x");
      });
  ASSERT_EQ(repeat.args.size(), 1U);
  EXPECT_EQ(repeat.args[0].name, "n");
  EXPECT_EQ(repeat.args[0].type, ArgType::u64);
  EXPECT_EQ(repeat.args[0].presence, Presence::required);
  EXPECT_EQ(repeat.answer.kind, ShapeKind::array);
  EXPECT_EQ(repeat.answer.part(0).kind, ShapeKind::nullable);
  dispatcher.add(repeat);
  EXPECT_EQ(*call("repeat", {{"n", 2}}), OrderedJson::parse(R"(["x","x"])"));
  EXPECT_EQ(call("repeat", {{"n", 4}}).error(), "too many");
  EXPECT_EQ(call("repeat").error(), "命令 repeat 缺少参数 n");

  const CommandSpec done = command("done", Kind::sync, [](Context&) -> Status { return {}; });
  EXPECT_TRUE(done.args.empty());
  EXPECT_EQ(done.answer.kind, ShapeKind::nothing);
  dispatcher.add(done);
  dispatcher.add(command("refused", Kind::sync, [](Context&) -> Status { return fail("no"); }));
  EXPECT_EQ(*call("done"), OrderedJson(nullptr));
  EXPECT_EQ(call("refused").error(), "no");
}

TEST_F(DispatcherTest, WorkerFailureIsAnsweredWithTheCommandsPrefix) {
  dispatcher.add(command(
      "detect", Kind::worker, [](Context&) -> Answer { throw std::runtime_error("线程异常"); }, "本机工具检测失败："));
  auto answer = call("detect");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "本机工具检测失败：线程异常");
}

TEST_F(DispatcherTest, ConcurrentCallsAreEachAnsweredWithTheirOwnResult) {
  dispatcher.add(
      command("twice", Kind::task, [](const Count& args, Context&) -> Answer { return OrderedJson(args.n * 2); }));
  constexpr int kCalls = 50;
  std::vector<std::promise<Answer>> promises(kCalls);
  for (int i = 0; i < kCalls; ++i) {
    dispatcher.call("twice", Json{{"n", i}},
                    [&promises, i](Answer a) { promises[static_cast<std::size_t>(i)].set_value(std::move(a)); });
  }
  for (int i = 0; i < kCalls; ++i) {
    auto answer = promises[static_cast<std::size_t>(i)].get_future().get();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, OrderedJson(i * 2));
  }
  runtime.wait_idle();
}

// A gate that holds every command body reaching it until opened.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Whether `count` bodies are waiting at the gate within a generous bound.
  bool reached(int count = 1) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [this, count] { return waiting_ >= count; });
  }
  [[nodiscard]] int waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

// Serial commands leave the calling thread, run one at a time and are
// answered in the order of their calls, whatever each one takes.
TEST_F(DispatcherTest, SerialCommandsRunOffTheCallerOneAtATimeInCallOrder) {
  std::mutex mutex;
  std::vector<int> started;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::atomic<bool> on_caller{false};
  const auto caller = std::this_thread::get_id();
  dispatcher.add(command("step", Kind::serial, [&](const Count& args, Context&) -> Answer {
    if (std::this_thread::get_id() == caller) on_caller = true;
    if (++running > 1) overlapped = true;
    const int n = static_cast<int>(args.n);
    {
      std::lock_guard lock(mutex);
      started.push_back(n);
    }
    // Earlier calls take longer: a pool running them side by side would
    // answer the later ones first.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * (10 - n)));
    --running;
    return OrderedJson(n);
  }));
  constexpr int kCalls = 10;
  std::vector<int> answered;
  std::promise<void> all;
  for (int i = 0; i < kCalls; ++i) {
    dispatcher.call("step", Json{{"n", i}}, [&, i](Answer a) {
      EXPECT_TRUE(a && *a == OrderedJson(i));
      std::lock_guard lock(mutex);
      answered.push_back(i);
      if (answered.size() == kCalls) all.set_value();
    });
  }
  ASSERT_EQ(all.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  runtime.wait_idle();
  const std::vector<int> order{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(started, order);
  EXPECT_EQ(answered, order);
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(on_caller);
}

// A serial command stuck on the disk or the keychain holds up only the
// serial commands after it: the call returns at once, and tasks, workers and
// sync commands are answered meanwhile.
TEST_F(DispatcherTest, AStuckSerialCommandHoldsUpOnlyTheSerialLane) {
  Gate gate;
  std::atomic<bool> second_ran{false};
  dispatcher.add(command("stuck", Kind::serial, [&](Context&) -> Answer {
    gate.wait();
    return OrderedJson("stuck");
  }));
  dispatcher.add(command("after", Kind::serial, [&](Context&) -> Answer {
    second_ran = true;
    return OrderedJson("after");
  }));
  for (Kind kind : {Kind::sync, Kind::task, Kind::worker}) {
    dispatcher.add(command(
        "free" + std::to_string(static_cast<int>(kind)), kind, [](Context&) -> Answer { return OrderedJson("free"); },
        "x"));
  }
  std::promise<Answer> stuck;
  std::promise<Answer> after;
  dispatcher.call("stuck", Json::object(), [&](Answer a) { stuck.set_value(std::move(a)); });
  dispatcher.call("after", Json::object(), [&](Answer a) { after.set_value(std::move(a)); });
  ASSERT_TRUE(gate.reached());
  for (Kind kind : {Kind::sync, Kind::task, Kind::worker}) {
    std::promise<Answer> free;
    dispatcher.call("free" + std::to_string(static_cast<int>(kind)), Json::object(),
                    [&](Answer a) { free.set_value(std::move(a)); });
    auto answer = free.get_future();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(*answer.get(), OrderedJson("free"));
  }
  EXPECT_FALSE(second_ran);
  gate.open();
  EXPECT_EQ(*stuck.get_future().get(), OrderedJson("stuck"));
  EXPECT_EQ(*after.get_future().get(), OrderedJson("after"));
  runtime.wait_idle();
}

// Each kind of command has an executor of its own. A burst of one kind, more
// calls than its lane has threads and every body held at a gate, delays no
// call of another kind (a gateway that does not answer holds no worker; a
// hung tool holds no configuration write); the serial lane keeps answering in
// the order of its calls meanwhile. The held calls are answered once the gate
// opens.
TEST_F(DispatcherTest, ABlockedBurstOfOneKindDelaysNoCallOfAnotherKind) {
  struct Lane {
    const char* name;
    Kind kind;
    int threads;
  };
  const Lane lanes[] = {
      {"task", Kind::task, kTaskThreads}, {"worker", Kind::worker, kWorkerThreads}, {"serial", Kind::serial, 1}};
  const Lane sync_lane{"sync", Kind::sync, 0};
  for (const Lane& lane : lanes) {
    dispatcher.add(command(
        std::string("free_") + lane.name, lane.kind,
        [](const Count& args, Context&) -> Answer { return OrderedJson(args.n); }, "x"));
  }
  dispatcher.add(
      command("free_sync", Kind::sync, [](const Count& args, Context&) -> Answer { return OrderedJson(args.n); }));

  // Calls `name` `count` times and returns the order in which the answers
  // came, or less when they did not all come within the generous bound.
  auto answers_in_order = [this](const std::string& name, int count) {
    struct Shared {
      std::mutex mutex;
      std::condition_variable changed;
      std::vector<int> order;
    };
    auto shared = std::make_shared<Shared>();
    for (int i = 0; i < count; ++i) {
      dispatcher.call(name, Json{{"n", i}}, [shared](Answer a) {
        std::lock_guard lock(shared->mutex);
        shared->order.push_back(a ? a->get<int>() : -1);
        shared->changed.notify_all();
      });
    }
    std::unique_lock lock(shared->mutex);
    shared->changed.wait_for(lock, std::chrono::seconds(30),
                             [&] { return shared->order.size() == static_cast<std::size_t>(count); });
    return shared->order;
  };

  for (const Lane& held : lanes) {
    SCOPED_TRACE(std::string("held: ") + held.name);
    Gate gate;
    const int burst = held.threads + 2;
    std::vector<std::promise<Answer>> held_promises(static_cast<std::size_t>(burst));
    std::vector<std::future<Answer>> held_answers;
    held_answers.reserve(held_promises.size());
    for (auto& promise : held_promises) held_answers.push_back(promise.get_future());
    // Whatever happens below, the held bodies are let go and have been
    // answered before the gate and the promises go.
    struct Release {
      Gate& gate;
      Runtime& runtime;
      Release(Gate& g, Runtime& r) : gate(g), runtime(r) {}
      Release(const Release&) = delete;
      Release& operator=(const Release&) = delete;
      Release(Release&&) = delete;
      Release& operator=(Release&&) = delete;
      ~Release() {
        gate.open();
        runtime.wait_idle();
      }
    } release{gate, runtime};
    const std::string held_name = std::string("held_") + held.name;
    dispatcher.add(command(
        held_name, held.kind,
        [&gate](Context&) -> Answer {
          gate.wait();
          return OrderedJson("held");
        },
        "x"));
    for (auto& promise : held_promises) {
      dispatcher.call(held_name, Json::object(), [&promise](Answer a) { promise.set_value(std::move(a)); });
    }
    // Every thread of the lane is taken and the rest of the burst queues.
    ASSERT_TRUE(gate.reached(held.threads));

    for (const Lane& other : {lanes[0], lanes[1], lanes[2], sync_lane}) {
      if (other.kind == held.kind) continue;
      SCOPED_TRACE(std::string("called: ") + other.name);
      // More calls than the other lane has threads, so it does not only get
      // through on a thread that happened to be free.
      const int count = std::max(other.threads, 1) + 2;
      std::vector<int> expected(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) expected[static_cast<std::size_t>(i)] = i;
      std::vector<int> order = answers_in_order(std::string("free_") + other.name, count);
      if (other.kind == Kind::task || other.kind == Kind::worker) std::sort(order.begin(), order.end());
      EXPECT_EQ(order, expected);
    }
    // Still held: nothing of the burst got through, and only as many bodies
    // as the lane has threads have started.
    EXPECT_EQ(gate.waiting(), held.threads);
    for (auto& answer : held_answers) {
      EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    }

    gate.open();
    for (auto& answer : held_answers) {
      ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
      EXPECT_EQ(*answer.get(), OrderedJson("held"));
    }
  }
}

TEST_F(DispatcherTest, SerialFailureIsAnsweredWithTheCommonPrefix) {
  dispatcher.add(command("write", Kind::serial, [](Context&) -> Answer { throw std::runtime_error("磁盘异常"); }));
  auto answer = call("write");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "命令执行失败：磁盘异常");
}

// A call answers in the language chosen when it was made, even when another
// is chosen while it runs; set_language follows the environment's locale for
// "system" and refuses what it does not speak.
TEST_F(DispatcherTest, ACallKeepsTheLanguageOfItsTime) {
  register_all_commands(dispatcher);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  dispatcher.add(command("slow", Kind::serial, [released](Context&) -> Answer {
    released.wait();
    return fail(i18n::tr("未知错误"));
  }));
  EXPECT_EQ(*call("set_language", {{"language", "en"}}), OrderedJson({{"language", "en"}}));
  std::promise<Answer> slow;
  dispatcher.call("slow", Json::object(), [&](Answer a) { slow.set_value(std::move(a)); });
  // Answered at once on this thread (call() would wait for the slow one).
  dispatcher.call("set_language", {{"language", "zh"}}, [](Answer a) {
    EXPECT_EQ(*a, OrderedJson({{"language", "zh"}}));
  });
  release.set_value();
  EXPECT_EQ(slow.get_future().get().error(), "unknown error");
  runtime.wait_idle();
  EXPECT_EQ(call("nope").error(), "未知命令：nope");

  context.env.lang = "en_GB.UTF-8";
  EXPECT_EQ(*call("set_language", {{"language", "system"}}), OrderedJson({{"language", "en"}}));
  EXPECT_EQ(call("nope").error(), "Unknown command: nope");
  EXPECT_EQ(call("set_language", {{"language", "fr"}}).error(), "Unsupported language: fr");
}

// A call made early (the session's restore, while the web view starts) is
// answered once, to the first call of its name without arguments, whether
// that comes before or after the early answer; anything else runs afresh.
TEST_F(DispatcherTest, AnEarlyCallAnswersTheFirstOfItsNameOnce) {
  std::atomic<int> runs{0};
  auto gate = std::make_shared<Gate>();
  dispatcher.add(command("restore", Kind::task, [&runs](Context&) -> Answer { return OrderedJson(++runs); }));
  dispatcher.add(command("slow_restore", Kind::task, [&runs, gate](Context&) -> Answer {
    gate->wait();
    return OrderedJson(++runs);
  }));
  dispatcher.add(command("sign_in", Kind::sync, [](Context&) -> Status { return {}; }));
  dispatcher.add(command("failing", Kind::task, [](Context&) -> Answer { return fail(i18n::tr("未知错误")); }));
  register_all_commands(dispatcher);  // set_language

  // Answered after the early one has: its answer, once; then afresh.
  dispatcher.call_early("restore", {"sign_in"});
  runtime.wait_idle();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(*call("restore"), OrderedJson(1));
  EXPECT_EQ(*call("restore"), OrderedJson(2));

  // Asked while the early one is still running: the same answer, when it comes.
  runs = 0;
  dispatcher.call_early("slow_restore", {"sign_in"});
  ASSERT_TRUE(gate->reached());
  std::promise<Answer> waiting;
  dispatcher.call("slow_restore", Json::object(), [&](Answer a) { waiting.set_value(std::move(a)); });
  gate->open();
  EXPECT_EQ(*waiting.get_future().get(), OrderedJson(1));
  runtime.wait_idle();
  EXPECT_EQ(runs.load(), 1);

  // A call that changes what it read, arguments, or the host forgetting it:
  // the early answer is not used.
  runs = 0;
  dispatcher.call_early("restore", {"sign_in"});
  EXPECT_EQ(*call("sign_in"), OrderedJson(nullptr));
  EXPECT_EQ(*call("restore"), OrderedJson(2));
  dispatcher.call_early("restore", {"sign_in"});
  runtime.wait_idle();
  dispatcher.forget_early_call();
  EXPECT_EQ(*call("restore"), OrderedJson(4));

  // A failure told in another language than the asking call's runs again in
  // that one.
  dispatcher.call_early("failing", {});
  runtime.wait_idle();
  EXPECT_EQ(*call("set_language", {{"language", "en"}}), OrderedJson({{"language", "en"}}));
  EXPECT_EQ(call("failing").error(), "unknown error");
}

// A value of the caller's that an error text quotes is cut to 64 characters,
// "…" marking the cut.
TEST_F(DispatcherTest, ALongValueIsQuotedCutShort) {
  register_all_commands(dispatcher);
  const std::string chinese_70 = [] {
    std::string out;
    for (int i = 0; i < 70; ++i) out += "语";
    return out;
  }();
  struct Case {
    std::string value;
    std::string quoted;
  };
  const Case cases[] = {
      {"fr", "fr"},
      {std::string(64, 'x'), std::string(64, 'x')},
      {std::string(65, 'x'), std::string(64, 'x') + "…"},
      {std::string(std::size_t{4} * 1024 * 1024, 'x'), std::string(64, 'x') + "…"},
      {chinese_70, chinese_70.substr(0, std::size_t{64} * 3) + "…"},
      {std::string(63, 'x') + "😀😀", std::string(63, 'x') + "😀…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.substr(0, 80));
    EXPECT_EQ(call("set_language", {{"language", c.value}}).error(), "不支持的语言：" + c.quoted);
    EXPECT_EQ(call(c.value).error(), "未知命令：" + c.quoted);
  }
}

TEST(Languages, TheLocaleDecidesInTheUsualOrder) {
  using i18n::Language;
  struct Case {
    std::optional<std::string> lc_all, lc_messages, lang;
    Language expected = Language::zh;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, Language::zh},
      {std::nullopt, std::nullopt, "en_US.UTF-8", Language::en},
      {std::nullopt, std::nullopt, "en", Language::en},
      {std::nullopt, std::nullopt, "zh_CN.UTF-8", Language::zh},
      {std::nullopt, std::nullopt, "C", Language::zh},
      {std::nullopt, std::nullopt, "C.UTF-8", Language::zh},
      {std::nullopt, std::nullopt, "POSIX", Language::zh},
      {std::nullopt, std::nullopt, "english", Language::zh},
      {std::nullopt, "en_US.UTF-8", "zh_CN.UTF-8", Language::en},
      {"C", "en_US.UTF-8", "en_US.UTF-8", Language::zh},
      {"", "", "en_AU", Language::en},
      {"zh_TW.UTF-8", std::nullopt, "en_US", Language::zh},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(i18n::from_locale(c.lc_all, c.lc_messages, c.lang), c.expected)
        << c.lc_all.value_or("-") << " " << c.lc_messages.value_or("-") << " " << c.lang.value_or("-");
  }
}

}  // namespace
}  // namespace velmar::commands

namespace velmar::commands {
namespace {

// The eighteen commands of the command surface are all registered, each on
// its lane; every other command of the table is an extension beside them,
// and what answers is exactly the table.
TEST_F(DispatcherTest, RegistersTheCommandSurfaceOnItsLanes) {
  const std::map<std::string, Kind> surface{{"restore_session", Kind::task},
                                            {"login_with_token", Kind::task},
                                            {"start_browser_login", Kind::task},
                                            {"cancel_browser_login", Kind::sync},
                                            {"logout_local", Kind::serial},
                                            {"get_overview", Kind::task},
                                            {"list_api_keys", Kind::task},
                                            {"create_api_key", Kind::task},
                                            {"update_api_key", Kind::task},
                                            {"delete_api_key", Kind::task},
                                            {"get_tool_statuses", Kind::worker},
                                            {"install_tool", Kind::worker},
                                            {"configure_tool", Kind::serial},
                                            {"launch_tool", Kind::serial},
                                            {"test_tool_connection", Kind::task},
                                            {"uninstall_tool", Kind::worker},
                                            {"default_tool_directory", Kind::serial},
                                            {"select_tool_directory", Kind::worker}};
  ASSERT_EQ(surface.size(), 18U);
  register_all_commands(dispatcher);
  for (const auto& [name, kind] : surface) {
    ASSERT_NE(dispatcher.find(name), nullptr) << name;
    EXPECT_EQ(dispatcher.find(name)->kind, kind) << name;
  }
  std::vector<std::string> table_names;
  for (const CommandSpec& spec : command_table()) table_names.push_back(spec.name);
  std::sort(table_names.begin(), table_names.end());
  EXPECT_EQ(dispatcher.names(), table_names);
  for (const std::string& name : dispatcher.names()) {
    const CommandSpec& spec = *dispatcher.find(name);
    // Nothing that waits on the disk, the keychain or another program runs
    // on the calling (main) thread; only the in-memory reads and choices do
    // (the pending sign-in's cancel and link, the language, the account
    // glance).
    const bool in_memory = name == "cancel_browser_login" || name == "get_browser_login_link" ||
                           name == "set_language" || name == "get_account_glance";
    EXPECT_EQ(spec.kind == Kind::sync, in_memory) << name;
    // A worker names what failed when an exception escapes it.
    EXPECT_EQ(spec.kind == Kind::worker, !spec.worker_failure_prefix.empty()) << name;
  }
  EXPECT_NE(dispatcher.find("get_tool_statuses"), nullptr);
  EXPECT_EQ(dispatcher.find("Get_Tool_Statuses"), nullptr);
}

}  // namespace
}  // namespace velmar::commands

namespace velmar::commands {
namespace {

bool is_argument_error(const std::string& text) {
  return text.find("缺少参数") != std::string::npos || text.find("的参数 ") != std::string::npos ||
         text.find("参数必须是 JSON 对象") != std::string::npos;
}

// A shape made of declared parts: records with one shape per member and no
// name twice, arrays and nullables of one part, named records of a record;
// and a name stands for one record only (`records`: each name's record).
void expect_declared(const Shape& shape, const std::string& where,  // NOLINT(misc-no-recursion)
                     std::map<std::string, const Shape*>& records) {
  EXPECT_NE(shape.kind, ShapeKind::undeclared) << where;
  if (shape.kind == ShapeKind::record) {
    EXPECT_EQ(shape.words.size(), shape.parts.size()) << where;
    const std::set<std::string> members(shape.words.begin(), shape.words.end());
    EXPECT_EQ(members.size(), shape.words.size()) << where;
  }
  if (shape.kind == ShapeKind::array || shape.kind == ShapeKind::nullable || shape.kind == ShapeKind::named) {
    ASSERT_EQ(shape.parts.size(), 1U) << where;
  }
  if (shape.kind == ShapeKind::named) {
    EXPECT_EQ(shape.part(0).kind, ShapeKind::record) << where << " " << shape.name;
    EXPECT_FALSE(shape.description.empty()) << where << " " << shape.name;
    const auto [known, added] = records.emplace(shape.name, &shape.part(0));
    EXPECT_TRUE(added || known->second == &shape.part(0)) << where << ": two records named " << shape.name;
  }
  for (const auto& part : shape.parts) expect_declared(*part, where, records);
}

// Every command of the table declares its answer and its arguments (each
// name once), every event its payload, and every named record is a record
// of declared members.
TEST(CommandTable, EveryCommandAndEventDeclaresItsShapes) {
  std::map<std::string, const Shape*> records;
  std::set<std::string> names;
  for (const CommandSpec& spec : command_table()) {
    EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
    expect_declared(spec.answer, spec.name, records);
    std::set<std::string> args;
    for (const ArgSpec& arg : spec.args) EXPECT_TRUE(args.insert(arg.name).second) << spec.name << " " << arg.name;
    EXPECT_TRUE(spec.body) << spec.name;
  }
  std::set<std::string_view> events;
  for (const EventSpec& event : event_table()) {
    EXPECT_TRUE(events.insert(event.name).second) << event.name;
    EXPECT_EQ(event.payload.kind, ShapeKind::named) << event.name;
    expect_declared(event.payload, std::string(event.name), records);
  }
  EXPECT_TRUE(events.count("oauth://completed"));
}

TEST(CommandTable, ShapesCheckAnswers) {
  const Shape tool_state = wire::shape_of<toolconfig::ToolConfigState>();
  struct Case {
    Shape shape;
    const char* value;
    std::optional<std::string> mismatch;
  };
  const std::vector<Case> cases{
      {shape::nothing(), "null", std::nullopt},
      {shape::nothing(), "{}", "$: null"},
      {shape::gateway(), R"({"any": [1, "x"]})", std::nullopt},
      {shape::nullable(shape::string()), "null", std::nullopt},
      {shape::nullable(shape::string()), "1", "$: string or null"},
      {shape::array(tool_state),
       R"([{"toolId": "codex", "state": "none", "keyFingerprint": null, "changedOutside": false, "more": 1}])",
       std::nullopt},
      {shape::array(tool_state),
       R"([{"toolId": "codex", "state": "gone", "keyFingerprint": null, "changedOutside": false}])",
       "$[0].state: one of the allowed strings"},
      {shape::array(tool_state), R"([{"toolId": "codex", "state": "none"}])", "$[0].keyFingerprint: missing"},
      {wire::shape_of<toolconfig::BackupFile>(), R"({"fileName": "a", "size": 1, "createdAt": "1"})",
       "$.createdAt: number"},
  };
  for (const Case& c : cases) EXPECT_EQ(shape_mismatch(c.shape, OrderedJson::parse(c.value)), c.mismatch) << c.value;
}

// The platform's facts without any folder outside the test's home: no tool
// (and no npm) of this machine is found.
platform::PlatformFacts isolated_facts() {
  platform::PlatformFacts facts = platform::linux_facts();
  facts.system_tool_folders = {};
  facts.searches_version_manager_folders = false;
  return facts;
}

Settings unreachable_gateway() {
  Settings settings;
  settings.gateway_origin = "https://127.0.0.1:9";  // the discard port: refused at once
  return settings;
}

// The whole table in a fake context: an empty home, no tools, a gateway that
// refuses connections, no session.
class CommandTableCalls : public ::testing::Test {
 protected:
  test::TempDir dir;
  platform::SpawnProcessRunner processes;
  NoLauncher launcher;
  NoChooser chooser;
  platform::MemorySecretStore secrets;
  NoEvents events;
  Runtime runtime{2, 2};
  std::unique_ptr<gateway::VelmarClient> client = std::move(*gateway::VelmarClient::create(unreachable_gateway()));
  auth::NativeAuthState auth;
  Context context{unreachable_gateway(),
                  platform::Environment{dir / "home", std::string(), dir.path(), std::nullopt},
                  isolated_facts(),
                  processes,
                  platform::posix_file_system(),
                  launcher,
                  chooser,
                  secrets,
                  events,
                  runtime,
                  *client,
                  auth};
  Dispatcher dispatcher{context};
  // The account glance of the host, its files in the same home.
  glance::TimerScheduler scheduler;
  platform::XdgAutostart autostart{context.env, platform::posix_file_system()};
  glance::Glance glance{glance_parts(context, scheduler, autostart, "velmar-toolbox")};

  CommandTableCalls() { context.glance = &glance; }

  Answer call(const std::string& name, const Json& args) {
    std::promise<Answer> promise;
    dispatcher.call(name, args, [&](Answer a) { promise.set_value(std::move(a)); });
    Answer answer = promise.get_future().get();
    runtime.wait_idle();
    return answer;
  }
};

// A value of the declared type, chosen by name where the body needs a
// plausible one to get past its own checks.
Json value_for(const ArgSpec& arg) {
  switch (arg.type) {
    case ArgType::string:
      if (arg.name == "toolId") return "codex";
      if (arg.name == "apiKey" || arg.name == "token") return "sk-test-0123456789";
      if (arg.name == "model") return "gpt-5.6";
      if (arg.name == "fileName") return "config.toml.1.bak";
      return "x";
    case ArgType::u32:
    case ArgType::u64:
      return 1;
    case ArgType::boolean:
      return false;
    case ArgType::any:
      return Json::object();
  }
  return nullptr;
}

// Each command called with its declared arguments (all of them, then only
// the required ones) gets past its argument reading: no argument error, and a
// successful answer has the declared shape.
TEST_F(CommandTableCalls, DeclaredArgumentsAreWhatTheBodiesRead) {
  register_all_commands(dispatcher);
  std::filesystem::create_directories(dir / "home");
  int answered_ok = 0;
  for (const CommandSpec& spec : command_table()) {
    Json all = Json::object();
    Json required = Json::object();
    for (const ArgSpec& arg : spec.args) {
      all[arg.name] = value_for(arg);
      if (arg.presence != Presence::optional) required[arg.name] = value_for(arg);
    }
    for (const Json& args : {all, required}) {
      Answer answer = call(spec.name, args);
      if (answer) {
        ++answered_ok;
        EXPECT_EQ(shape_mismatch(spec.answer, *answer), std::nullopt) << spec.name << " " << answer->dump();
      } else {
        EXPECT_FALSE(is_argument_error(answer.error())) << spec.name << " " << args.dump() << ": " << answer.error();
      }
    }
  }
  // The commands that need neither a tool, a session nor the gateway answered.
  EXPECT_GE(answered_ok, 10);
}

}  // namespace
}  // namespace velmar::commands
