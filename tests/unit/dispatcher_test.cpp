#include "native/commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <stdexcept>

#include "native/platform/memory_secret_store.hpp"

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
  Runtime runtime{2, 2};
  std::unique_ptr<gateway::VelmarClient> client = std::move(*gateway::VelmarClient::create(Settings{}));
  auth::NativeAuthState auth;
  Context context{Settings{}, platform::Environment{}, platform::linux_facts(), processes, launcher, chooser, secrets,
                  events,     runtime,                 *client,   auth};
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
  dispatcher.call("nothing", Json::object(), [&](Answer a) {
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
  dispatcher.add({"detect", Kind::worker,
                  [](const Args&, Context&) -> Answer { throw std::runtime_error("线程异常"); },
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
    dispatcher.call("twice", Json{{"n", i}}, [&promises, i](Answer a) { promises[static_cast<std::size_t>(i)].set_value(std::move(a)); });
  }
  for (int i = 0; i < kCalls; ++i) {
    auto answer = promises[static_cast<std::size_t>(i)].get_future().get();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, OrderedJson(i * 2));
  }
  runtime.wait_idle();
}

}  // namespace
}  // namespace velmar::commands

namespace velmar::commands {
namespace {

// Every registered command is one of the eighteen names of the command
// surface; nothing else answers.
TEST_F(DispatcherTest, RegistersOnlyTheCommandSurfaceNames) {
  const std::set<std::string> surface{
      "restore_session",  "login_with_token", "start_browser_login", "cancel_browser_login",
      "logout_local",     "get_overview",     "list_api_keys",       "create_api_key",
      "update_api_key",   "delete_api_key",   "get_tool_statuses",   "install_tool",
      "configure_tool",   "launch_tool",      "test_tool_connection", "uninstall_tool",
      "default_tool_directory", "select_tool_directory"};
  ASSERT_EQ(surface.size(), 18U);
  register_all_commands(dispatcher);
  for (const std::string& name : dispatcher.names()) EXPECT_TRUE(surface.count(name)) << name;
  EXPECT_NE(dispatcher.find("get_tool_statuses"), nullptr);
  EXPECT_EQ(dispatcher.find("Get_Tool_Statuses"), nullptr);
}

}  // namespace
}  // namespace velmar::commands
