// A keychain that is up but never answers, through the real console: a
// private session bus (a dbus-daemon of the test's own) on which a stand-in
// owns the Secret Service's name and swallows every call. Each keychain
// operation must fail after the store's bounded wait with the vault's own
// prefix, and while one waits, the commands that do not need it are still
// answered; the serial commands behind it are answered afterwards, in order.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "native/platform/linux/secret_service_store.hpp"
#include "native/tools/catalogue.hpp"
#include "tests/support/console_driver.hpp"
#include "tests/support/gateway_console.hpp"
#include "tests/support/https_test_server.hpp"
#include "tests/support/sandbox.hpp"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ConsoleProcess;
using testing::Sandbox;

// Owns org.freedesktop.secrets and drops every method call addressed to this
// connection before GDBus could answer it (with an error, say): callers wait
// until their own time runs out.
constexpr const char* kSilentService = R"PY(
import sys
from gi.repository import Gio, GLib

def swallow(connection, message, incoming):
    if incoming and message.get_message_type() == Gio.DBusMessageType.METHOD_CALL:
        return None
    return message

bus = Gio.DBusConnection.new_for_address_sync(
    sys.argv[1],
    Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
    None, None)
bus.add_filter(swallow)
# DBUS_NAME_FLAG_DO_NOT_QUEUE; 1 = the primary owner.
owned = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                      GLib.Variant("(su)", ("org.freedesktop.secrets", 4)), GLib.VariantType("(u)"),
                      Gio.DBusCallFlags.NONE, 10000, None)
if owned.unpack()[0] != 1:
    sys.exit("the name is taken")
print("ready", flush=True)
GLib.MainLoop().run()
)PY";

// A bus that knows no activatable services: nothing but the stand-in can
// provide the name.
std::string bus_config(const fs::path& folder) {
  return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" +
         folder.string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

// A helper program kept running for the test: its standard output is read a
// line at a time; it is stopped (SIGTERM, then SIGKILL) at the end.
class Helper {
 public:
  explicit Helper(const std::vector<std::string>& argv) {
    std::array<int, 2> out{};
    if (::pipe2(out.data(), O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> texts{"PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (std::string& text : texts) envp.push_back(text.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const int rc = ::posix_spawnp(&pid_, argv.at(0).c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
    if (rc != 0) {
      pid_ = -1;
      throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));  // NOLINT
    }
  }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;
  ~Helper() {
    if (out_ >= 0) ::close(out_);
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      ::usleep(20'000);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  // The next line of its output; throws when none comes within `limit`.
  std::string line(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
        std::string text = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return text;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) throw std::runtime_error("no line from the helper in time");
      pollfd watch{out_, POLLIN, 0};
      if (::poll(&watch, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) throw std::runtime_error("poll");
      std::array<char, 512> buffer{};
      const ssize_t n = ::read(out_, buffer.data(), buffer.size());
      if (n == 0) throw std::runtime_error("the helper ended");
      if (n > 0) pending_.append(buffer.data(), static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
};

// Debian's own interpreter, for which python3-gi is installed (another one
// may come first on PATH).
std::string python3() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// A session bus of the test's own with the silent stand-in on it.
class SilentKeychain {
 public:
  SilentKeychain() {
    Sandbox::make_dir(folder_.root() / "bus");
    write(folder_.root() / "bus.conf", bus_config(folder_.root() / "bus"));
    write(folder_.root() / "silent-secret-service.py", kSilentService);
    bus_ = std::make_unique<Helper>(std::vector<std::string>{
        "dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + (folder_.root() / "bus.conf").string()});
    address_ = bus_->line(30s);
    service_ = std::make_unique<Helper>(
        std::vector<std::string>{python3(), (folder_.root() / "silent-secret-service.py").string(), address_});
    const std::string ready = service_->line(30s);
    if (ready != "ready") throw std::runtime_error("the stand-in did not start: " + ready);
  }

  [[nodiscard]] const std::string& address() const { return address_; }

 private:
  static void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

  Sandbox folder_;
  std::unique_ptr<Helper> bus_;
  std::unique_ptr<Helper> service_;
  std::string address_;
};

// The console's keychain limit for these tests, far shorter than the app's:
// one second where only the failure counts, two where another command must
// be answered while the keychain is waited for (a busy machine may take more
// than a second for it).
constexpr std::chrono::seconds kKeychainLimit{1};
constexpr std::chrono::seconds kOrderingKeychainLimit{2};
// Generous: the store gives up after its limit; a hang would be 25 s per
// call and several calls per operation.
constexpr auto kAnswered = kOrderingKeychainLimit + 15s;

std::string silence(std::chrono::seconds limit = kKeychainLimit) {
  return platform::SecretServiceStore::timeout_message(limit);
}

std::vector<std::string> console_options(const testing::HttpsTestServer& server,
                                         std::chrono::seconds limit = kKeychainLimit) {
  return testing::gateway_options(server.origin(), {"--keychain-time-limit-s", std::to_string(limit.count())});
}

class SilentKeychainTest : public ::testing::Test {
 protected:
  SilentKeychainTest() {
    server.on("/api/v1/auth/me", testing::Reply::json(200, R"({"code":0,"data":{"id":3,"username":"林"}})"));
    env = sandbox.environment();
    env["DBUS_SESSION_BUS_ADDRESS"] = keychain.address();
  }

  SilentKeychain keychain;
  Sandbox sandbox;
  testing::HttpsTestServer server{testing::shared_ca()};
  testing::ChildEnv env;
};

struct KeychainCase {
  const char* command;
  const char* args;  // JSON
  const char* prefix;
};

TEST_F(SilentKeychainTest, EveryKeychainOperationFailsInBoundedTimeWithItsPrefix) {
  const KeychainCase cases[] = {
      {"restore_session", "{}", "读取会话失败："},
      {"get_overview", "{}", "读取会话失败："},
      {"logout_local", "{}", "清除会话失败："},
      // The gateway accepts the token; keeping it is what fails.
      {"login_with_token", R"({"token":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"})", "保存会话失败："},
  };
  ConsoleProcess console(console_options(server), testing::StandardError::inherit, env);
  for (const KeychainCase& c : cases) {
    SCOPED_TRACE(c.command);
    const auto started = std::chrono::steady_clock::now();
    const OrderedJson answer = console.call(c.command, Json::parse(c.args), kAnswered);
    EXPECT_LT(std::chrono::steady_clock::now() - started, kAnswered);
    EXPECT_EQ(testing::shown(answer), "error " + std::string(c.prefix) + silence());
  }
  EXPECT_EQ(console.finish(), 0);
}

// While logout_local waits for the keychain, a task and a worker command are
// answered; configure_tool, queued behind logout_local on the serial lane,
// is answered after it and has written its file.
TEST_F(SilentKeychainTest, AWaitingLogoutHoldsUpOnlyTheCommandsQueuedBehindIt) {
  ConsoleProcess console(console_options(server, kOrderingKeychainLimit), testing::StandardError::inherit, env);
  const int logout = console.send("logout_local");
  const int configure = console.send(
      "configure_tool", Json{{"toolId", "codex"}, {"apiKey", "sk-hostile-0123456789"}, {"model", "gpt-5"}});
  const int statuses = console.send("get_tool_statuses");
  const int probe = console.send("default_tool_directory");

  std::vector<int> order;
  for (int i = 0; i < 4; ++i) {
    const OrderedJson line = console.next_line(
        [](const OrderedJson& l) { return l.contains("id") && (l.contains("ok") || l.contains("error")); },
        kAnswered + 10s);
    order.push_back(line.at("id").get<int>());
    if (line.at("id") == logout) {
      EXPECT_EQ(testing::shown(line), "error 清除会话失败：" + silence(kOrderingKeychainLimit));
    } else if (line.at("id") == configure) {
      EXPECT_TRUE(line.contains("ok")) << line.dump();
    } else if (line.at("id") == statuses) {
      EXPECT_EQ(line.at("ok").size(), tools::catalogue().size()) << line.dump();
    }
  }
  // get_tool_statuses needs no keychain: it comes first. The serial lane
  // keeps the order of its calls.
  ASSERT_EQ(order.size(), 4U);
  EXPECT_EQ(order[0], statuses);
  EXPECT_EQ(std::vector<int>(order.begin() + 1, order.end()), (std::vector<int>{logout, configure, probe}));
  EXPECT_TRUE(fs::exists(sandbox.home() / ".codex/config.toml"));
  EXPECT_EQ(console.finish(), 0);
}

}  // namespace
}  // namespace velmar
