#include "native/commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "native/platform/memory_secret_store.hpp"
#include "native/platform/posix/posix_file_system.hpp"
#include "native/platform/posix/spawn_process_runner.hpp"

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
  dispatcher.add({"echo", Kind::sync, [](const Args&, Context&) -> Answer { return OrderedJson(1); }, ""});
  for (const char* name : {"Echo", "ECHO", "echo ", "", "get_tool_statuses"}) {
    auto answer = call(name);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "未知命令：" + std::string(name));
  }
}

TEST_F(DispatcherTest, SyncCommandsAnswerBeforeTheCallReturns) {
  dispatcher.add({"nothing", Kind::sync, [](const Args&, Context&) -> Answer { return OrderedJson(nullptr); }, ""});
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
  dispatcher.add({"list", Kind::task,
                  [&](const Args& args, Context&) -> Answer {
                    auto page = args.optional_u32("page");
                    if (!page) return fail(page.error());
                    ran = true;
                    return OrderedJson(nullptr);
                  },
                  ""});
  auto answer = call("list", Json{{"page", -1}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "命令 list 的参数 page 无效：需要32 位无符号整数");
  EXPECT_FALSE(ran);
  EXPECT_EQ(call("list", Json::array()).error(), "命令 list 的参数必须是 JSON 对象");
}

TEST_F(DispatcherTest, WorkerFailureIsAnsweredWithTheCommandsPrefix) {
  dispatcher.add({"detect", Kind::worker, [](const Args&, Context&) -> Answer { throw std::runtime_error("线程异常"); },
                  "本机工具检测失败："});
  auto answer = call("detect");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "本机工具检测失败：线程异常");
}

TEST_F(DispatcherTest, ConcurrentCallsAreEachAnsweredWithTheirOwnResult) {
  dispatcher.add({"twice", Kind::task,
                  [](const Args& args, Context&) -> Answer {
                    auto n = args.u64("n");
                    if (!n) return fail(n.error());
                    return OrderedJson(*n * 2);
                  },
                  ""});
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
  dispatcher.add({"step", Kind::serial,
                  [&](const Args& args, Context&) -> Answer {
                    if (std::this_thread::get_id() == caller) on_caller = true;
                    if (++running > 1) overlapped = true;
                    const int n = static_cast<int>(*args.u64("n"));
                    {
                      std::lock_guard lock(mutex);
                      started.push_back(n);
                    }
                    // Earlier calls take longer: a pool running them side by
                    // side would answer the later ones first.
                    std::this_thread::sleep_for(std::chrono::milliseconds(2 * (10 - n)));
                    --running;
                    return OrderedJson(n);
                  },
                  ""});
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
  dispatcher.add({"stuck", Kind::serial,
                  [&](const Args&, Context&) -> Answer {
                    gate.wait();
                    return OrderedJson("stuck");
                  },
                  ""});
  dispatcher.add({"after", Kind::serial,
                  [&](const Args&, Context&) -> Answer {
                    second_ran = true;
                    return OrderedJson("after");
                  },
                  ""});
  for (Kind kind : {Kind::sync, Kind::task, Kind::worker}) {
    dispatcher.add({"free" + std::to_string(static_cast<int>(kind)), kind,
                    [](const Args&, Context&) -> Answer { return OrderedJson("free"); }, "x"});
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
    dispatcher.add({std::string("free_") + lane.name, lane.kind,
                    [](const Args& args, Context&) -> Answer { return OrderedJson(*args.u64("n")); }, "x"});
  }
  dispatcher.add(
      {"free_sync", Kind::sync, [](const Args& args, Context&) -> Answer { return OrderedJson(*args.u64("n")); }, ""});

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
    dispatcher.add({held_name, held.kind,
                    [&gate](const Args&, Context&) -> Answer {
                      gate.wait();
                      return OrderedJson("held");
                    },
                    "x"});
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
  dispatcher.add(
      {"write", Kind::serial, [](const Args&, Context&) -> Answer { throw std::runtime_error("磁盘异常"); }, ""});
  auto answer = call("write");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "命令执行失败：磁盘异常");
}

}  // namespace
}  // namespace velmar::commands

namespace velmar::commands {
namespace {

// Every registered command is one of the eighteen names of the command
// surface or one of the extensions beside them; nothing else answers.
TEST_F(DispatcherTest, RegistersOnlyTheCommandSurfaceNames) {
  const std::set<std::string> surface{
      "restore_session",        "login_with_token",     "start_browser_login",  "cancel_browser_login",
      "logout_local",           "get_overview",         "list_api_keys",        "create_api_key",
      "update_api_key",         "delete_api_key",       "get_tool_statuses",    "install_tool",
      "configure_tool",         "launch_tool",          "test_tool_connection", "uninstall_tool",
      "default_tool_directory", "select_tool_directory"};
  ASSERT_EQ(surface.size(), 18U);
  const std::map<std::string, Kind> extensions{{"list_config_backups", Kind::worker},
                                               {"compare_config_backup", Kind::worker},
                                               {"restore_config_backup", Kind::serial},
                                               {"reveal_config_backup", Kind::serial},
                                               {"get_tool_config_states", Kind::worker}};
  register_all_commands(dispatcher);
  for (const std::string& name : dispatcher.names()) {
    EXPECT_TRUE(surface.count(name) + extensions.count(name) == 1) << name;
  }
  for (const std::string& name : surface) EXPECT_NE(dispatcher.find(name), nullptr) << name;
  for (const auto& [name, kind] : extensions) {
    ASSERT_NE(dispatcher.find(name), nullptr) << name;
    EXPECT_EQ(dispatcher.find(name)->kind, kind) << name;
  }
  // Nothing that waits on the disk, the keychain or another program runs on
  // the calling (main) thread; only the in-memory cancel does.
  for (const std::string& name : dispatcher.names()) {
    EXPECT_EQ(dispatcher.find(name)->kind == Kind::sync, name == "cancel_browser_login") << name;
  }
  for (const char* name : {"configure_tool", "logout_local", "launch_tool", "default_tool_directory"}) {
    EXPECT_EQ(dispatcher.find(name)->kind, Kind::serial) << name;
  }
  EXPECT_NE(dispatcher.find("get_tool_statuses"), nullptr);
  EXPECT_EQ(dispatcher.find("Get_Tool_Statuses"), nullptr);
}

}  // namespace
}  // namespace velmar::commands
