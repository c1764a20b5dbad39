// Child processes on a hostile machine: tools and an npm that leave
// processes behind holding their output, never exit, print 300 MB, or
// would see our descriptors. Each case runs the real console with fake tools
// on a temporary PATH and checks the answer, that it came within a generous
// bound, and that no process of the case is left running.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iomanip>
#include <optional>
#include <set>
#include <sstream>

#include "tests/support/child_records.hpp"
#include "tests/support/console_driver.hpp"
#include "tests/support/gateway_console.hpp"
#include "tests/support/https_test_server.hpp"
#include "tests/support/marked_processes.hpp"
#include "tests/support/sandbox.hpp"

namespace velmar::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Every process a fake tool starts carries this variable (with a value of
// the case's own), so whatever is left behind can be found.
constexpr const char* kMarkerName = "VELMAR_CHILD_CASE";

std::string marker_value() {
  static int count = 0;
  return "case-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
}

// A fake tool: a shell script that marks itself (and so all it starts).
std::string marked_script(const std::string& marker, const std::string& body) {
  return "#!/bin/sh\nexport " + std::string(kMarkerName) + "='" + marker + "'\n" + body;
}

// A fake npm names a global prefix in the sandbox (a folder this user can
// write) before it does anything else.
std::string npm_prefix_answer(const Sandbox& box) {
  return "if [ \"$1\" = prefix ]; then echo '" + (box.root() / "global").string() + "'; exit 0; fi\n";
}

// The marker of a case, as its processes carry it.
std::string marker_variable(const std::string& marker) { return std::string(kMarkerName) + "=" + marker; }

OrderedJson install_done(const std::string& message, const OrderedJson& details) {
  return ok(OrderedJson{{"message", message}, {"details", details}, {"changedFiles", OrderedJson::array()}});
}

struct ChildCase {
  const char* name;
  // Fake tools in the sandbox's bin folder: name and script body.
  std::vector<std::pair<std::string, std::string>> tools;
  std::vector<std::string> options;
  std::string command;
  OrderedJson args;
  // What the answer holds at `pointer` ("" for the whole answer).
  std::string pointer;
  OrderedJson expected;
  // The console's peak memory stays below this (KiB), when set.
  std::optional<long> max_rss_kib;
};

TEST(HostileChildren, MisbehavingToolsAndNpmAreBoundedAndLeaveNothing) {
  const OrderedJson codex{{"toolId", "codex"}};
  // About 300 MB of output on one stream, in whole lines: half again more
  // than the memory bound below, so output kept whole would break it.
  const std::string many_megabytes = "yes 'filler line of a chatty tool' | head -n 10344828\n";
  std::string last_lines;
  for (int i = 1; i <= 20; ++i) last_lines += "line " + std::to_string(i) + (i < 20 ? "\n" : "");

  const std::vector<ChildCase> cases = {
      {"npm leaves a process holding its output and exits",
       {{"npm", "echo 'added 1 package in 1s'\n( sleep 600 ) &\nexit 0\n"}},
       {"--record-launches"},
       "install_tool",
       codex,
       "",
       install_done("Codex 命令行 安装完成", "added 1 package in 1s"),
       std::nullopt},
      {"a version probe leaves a process holding its output",
       {{"codex", "echo 'codex-cli 0.9.1'\nsleep 600 &\n"}},
       {"--record-launches"},
       "get_tool_statuses",
       OrderedJson::object(),
       "/ok/0/version",
       "codex-cli 0.9.1",
       std::nullopt},
      {"npm install never exits",
       {{"npm", "( sleep 600 ) &\necho 'npm http fetch GET 200 https://registry.example/codex'\nsleep 600\n"}},
       {"--record-launches", "--npm-time-limit-ms", "1000"},
       "install_tool",
       codex,
       "",
       error("Codex 命令行 安装失败：npm 未在 1 秒内完成，已被终止\nnpm http fetch GET 200 "
             "https://registry.example/codex"),
       std::nullopt},
      {"npm uninstall never exits and prints nothing",
       {{"npm", "( sleep 600 ) &\nsleep 600\n"}},
       {"--record-launches", "--npm-time-limit-ms", "1000"},
       "uninstall_tool",
       codex,
       "",
       error("卸载失败：npm 未在 1 秒内完成，已被终止"),
       std::nullopt},
      {"--version prints 300 MB after blank lines",
       {{"codex", "printf '\\n  \\n\\r\\n   codex-cli 1.2.3  \\n'\n" + many_megabytes}},
       {"--record-launches"},
       "get_tool_statuses",
       OrderedJson::object(),
       "/ok/0/version",
       "codex-cli 1.2.3",
       200L * 1024},
      {"npm prints 300 MB before its last lines",
       {{"npm", many_megabytes + "i=1\nwhile [ $i -le 20 ]; do echo \"line $i\"; i=$((i+1)); done\nexit 0\n"}},
       {"--record-launches"},
       "install_tool",
       codex,
       "",
       install_done("Codex 命令行 安装完成", last_lines),
       200L * 1024},
  };

  for (const ChildCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    const std::string marker = marker_value();
    for (const auto& [name, body] : c.tools) {
      const std::string prefix_answer = name == "npm" ? npm_prefix_answer(box) : std::string();
      Sandbox::write_script(box.bin() / name, marked_script(marker, prefix_answer + body));
    }
    auto env = box.environment();
    env["PATH"] = box.bin().string() + ":/usr/bin:/bin";

    const auto start = Clock::now();
    OrderedJson answer;
    {
      ConsoleProcess console(c.options, StandardError::capture, env);
      answer = console.call(c.command, Json(c.args), 180s);
      const auto took = Clock::now() - start;
      EXPECT_LT(took, 120s) << "answered only after " << std::chrono::duration_cast<std::chrono::seconds>(took).count()
                            << " s";
      EXPECT_EQ(console.finish(), 0) << console.stderr_text();
    }
    answer.erase("id");
    if (c.pointer.empty()) {
      EXPECT_EQ(answer, c.expected);
    } else {
      const auto pointer = OrderedJson::json_pointer(c.pointer);
      ASSERT_TRUE(answer.contains(pointer)) << answer.dump();
      EXPECT_EQ(answer[pointer], c.expected) << answer.dump();
    }
    EXPECT_EQ(joined(left_behind(marker_variable(marker))), "");

    if (c.max_rss_kib) {
      // The largest child reaped so far: the consoles of this test and what
      // they ran.
      rusage usage{};
      ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
      EXPECT_LT(usage.ru_maxrss, *c.max_rss_kib) << "KiB at the peak";
    }
  }
}

// Socket inodes of TCP connections to `port` on 127.0.0.1.
std::set<std::string> tcp_inodes_to(int port) {
  std::set<std::string> inodes;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  std::ostringstream port_text;
  port_text << ':' << std::uppercase << std::hex << std::setw(4) << std::setfill('0') << port;
  const std::string remote_port = port_text.str();
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (remote.size() > 5 && remote.substr(remote.size() - 5) == remote_port) inodes.insert(inode);
  }
  return inodes;
}

// After a sign-in the console holds a live TLS connection to the gateway (and
// the HTTP library's own sockets); the version probe, npm, the terminal and
// an application opened through the desktop start with descriptors 0-2 only.
TEST(HostileChildren, ChildrenStartWithOnlyTheStandardDescriptors) {
  HttpsTestServer server(shared_ca());
  server.on("/api/v1/auth/me", Reply::json(200, R"({"id":7,"username":"fd-check"})"));

  Sandbox box;
  const std::string marker = marker_value();
  const fs::path records = Sandbox::make_dir(box.root() / "records");
  // Each child lists its own descriptors with ls, whose one extra descriptor
  // (3) is the folder it reads.
  auto listing = [&](const std::string& name) { return record_descriptors(records / name); };
  // The probe also records the console's descriptors: number, target and
  // open flags, one line each. The probe's parent is the runner's helper,
  // whose parent is the console.
  const std::string console_descriptors =
      "console=$(sed -n 's/^PPid:[[:space:]]*//p' /proc/$PPID/status)\n"
      "for f in /proc/$console/fd/*; do n=${f##*/}; printf '%s %s %s\\n' \"$n\" \"$(readlink \"$f\")\" "
      "\"$(grep '^flags:' /proc/$console/fdinfo/$n)\"; done > '" +
      (records / "console").string() + "'\n";
  Sandbox::write_script(box.bin() / "codex",
                        marked_script(marker, console_descriptors + listing("probe") + "echo 'codex-cli 1.0.0'\n"));
  Sandbox::write_script(box.bin() / "npm", marked_script(marker, npm_prefix_answer(box) + listing("npm") + "exit 0\n"));
  Sandbox::write_script(box.bin() / "xdg-terminal-exec", marked_script(marker, listing("terminal")));
  // A desktop application (its entry runs the opener) and the desktop's
  // default handler for folders, in a private XDG setup.
  const fs::path opener = box.root() / "opener";
  Sandbox::write_script(opener, marked_script(marker, listing("application")));
  Sandbox::write_script(box.root() / "data" / "applications" / "chatgpt.desktop",
                        "[Desktop Entry]\nType=Application\nName=ChatGPT\nExec=" + opener.string() + "\n",
                        fs::perms(0644));
  Sandbox::write_script(box.root() / "data" / "applications" / "velmar-opener.desktop",
                        "[Desktop Entry]\nType=Application\nName=Opener\nExec=" + opener.string() +
                            " %u\nMimeType=inode/directory;\nNoDisplay=true\n",
                        fs::perms(0644));
  Sandbox::write_script(box.root() / "config" / "mimeapps.list",
                        "[Default Applications]\ninode/directory=velmar-opener.desktop\n", fs::perms(0644));
  const fs::path empty = Sandbox::make_dir(box.root() / "empty");

  auto env = box.environment();
  env["PATH"] = box.bin().string() + ":/usr/bin:/bin";
  env["XDG_DATA_HOME"] = (box.root() / "data").string();
  env["XDG_CONFIG_HOME"] = (box.root() / "config").string();
  env["XDG_DATA_DIRS"] = empty.string();
  env["XDG_CONFIG_DIRS"] = empty.string();
  env["XDG_CACHE_HOME"] = (box.root() / "cache").string();
  // No Secret Service: the sign-in is checked with the gateway, then cannot
  // be stored; the connection stays open either way.
  env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (box.root() / "no-bus").string();

  {
    ConsoleProcess console(gateway_options(server.origin()), StandardError::capture, env);
    const auto start = Clock::now();
    OrderedJson signed_in =
        console.call("login_with_token", Json{{"token", "fd-check-token-0123456789abcdefghijklmnop"}}, 60s);
    ASSERT_EQ(server.requests().size(), 1U) << signed_in.dump();

    OrderedJson statuses = console.call("get_tool_statuses", Json::object(), 60s);
    EXPECT_EQ(statuses["ok"][0]["version"], "codex-cli 1.0.0") << statuses.dump();
    EXPECT_EQ(
        console.call("install_tool", Json{{"toolId", "codex"}}, 60s),
        (OrderedJson{
            {"id", 3},
            {"ok",
             {{"message", "Codex 命令行 安装完成"}, {"details", nullptr}, {"changedFiles", OrderedJson::array()}}}}));
    EXPECT_EQ(console.call("launch_tool", Json{{"toolId", "codex"}, {"workingDirectory", box.home().string()}}, 60s),
              (OrderedJson{{"id", 4}, {"ok", nullptr}}));
    EXPECT_EQ(console.call("launch_tool", Json{{"toolId", "chatgpt-desktop"}}, 60s),
              (OrderedJson{{"id", 5}, {"ok", nullptr}}));
    EXPECT_LT(Clock::now() - start, 60s);

    const std::set<std::string> gateway_sockets = tcp_inodes_to(server.port());
    ASSERT_FALSE(gateway_sockets.empty());
    // The console did hold the connection, and opened it close-on-exec.
    bool holds_connection = false;
    std::istringstream descriptors(Sandbox::read(records / "console"));
    for (std::string line; std::getline(descriptors, line);) {
      for (const std::string& inode : gateway_sockets) {
        if (line.find(" socket:[" + inode + "] ") == std::string::npos) continue;
        holds_connection = true;
        const auto flags = line.substr(line.find("flags:") + 6);
        EXPECT_NE(std::stoul(flags, nullptr, 8) & 02000000UL, 0UL) << "not close-on-exec: " << line;
      }
    }
    EXPECT_TRUE(holds_connection) << Sandbox::read(records / "console");

    eventually([&] { return fs::exists(records / "terminal") && fs::exists(records / "application"); });
    EXPECT_EQ(console.finish(), 0) << console.stderr_text();
  }

  const std::set<std::string> standard_only{"0", "1", "2", "3"};
  for (const char* name : {"probe", "npm", "terminal", "application"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(records / name));
    EXPECT_EQ(recorded_descriptors(records / name), standard_only);
  }
  EXPECT_EQ(joined(left_behind(marker_variable(marker))), "");
}

}  // namespace
}  // namespace velmar::testing
