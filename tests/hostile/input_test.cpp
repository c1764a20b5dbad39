// Lines a broken or hostile caller may send the real console: nested a
// hundred thousand levels deep, hundreds of megabytes long, or holding a
// value far longer than any real one. Each is answered with a clear refusal
// (at the bounds, with its usual answer), the line after it is answered as
// ever, and the console's memory stays far below what keeping such a line
// whole would take.

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/console_driver.hpp"
#include "tests/support/sandbox.hpp"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testing::ConsoleProcess;
using testing::Sandbox;
using testing::StandardError;

constexpr std::size_t kMiB = std::size_t{1024} * 1024;

// The peak of the process's resident memory, in KiB (VmHWM); -1 when it
// cannot be read.
long peak_rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string word;
  while (status >> word) {
    if (word == "VmHWM:") {
      long kib = -1;
      status >> kib;
      return kib;
    }
  }
  return -1;
}

// A set_language call (its id "raw") whose arguments hold `nested` as a member the command
// does not take.
std::string call_holding(const std::string& nested) {
  return R"({"id":"raw","command":"set_language","args":{"language":"zh","x":)" + nested + "}}";
}

std::string brackets(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// A set_language call (its id "raw") whose language is as many 'x' as make
// the line `line_bytes` long.
std::string language_line(std::size_t line_bytes) {
  const std::string head = R"({"id":"raw","command":"set_language","args":{"language":")";
  const std::string tail = R"("}})";
  return head + std::string(line_bytes - head.size() - tail.size(), 'x') + tail;
}

struct InputCase {
  const char* name;
  // Writes the line, its line feed included.
  std::function<void(ConsoleProcess&)> send;
  OrderedJson expected;
};

OrderedJson refused(const std::string& text) { return {{"id", nullptr}, {"error", text}}; }

TEST(HostileInput, OversizedAndDeepLinesAreRefusedAndTheLoopGoesOn) {
  const std::string too_deep = "输入行的嵌套超过 1000 层";
  const std::string too_long = "输入行超过 4 MiB";
  const std::vector<InputCase> cases = {
      {"arguments nested 100 000 levels deep",
       [](ConsoleProcess& c) { c.send_text(call_holding(brackets(100'000)) + "\n"); }, refused(too_deep)},
      {"100 000 opening brackets and nothing else",
       [](ConsoleProcess& c) { c.send_text(std::string(100'000, '[') + "\n"); }, refused(too_deep)},
      {"a bracket inside a string does not count",
       [](ConsoleProcess& c) {
         // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict)
         // about "\"" + std::string.
         std::string quoted = "\"";
         quoted.append(100'000, '[');
         quoted += '"';
         c.send_text(call_holding(quoted) + "\n");
       },
       {{"id", "raw"}, {"ok", {{"language", "zh"}}}}},
      {"nested 1000 levels in all, the bound",
       [](ConsoleProcess& c) { c.send_text(call_holding(brackets(998)) + "\n"); },
       {{"id", "raw"}, {"ok", {{"language", "zh"}}}}},
      {"nested 1001 levels", [](ConsoleProcess& c) { c.send_text(call_holding(brackets(999)) + "\n"); },
       refused(too_deep)},
      // Sent a piece at a time: the line exists whole nowhere.
      {"a line of 300 MB",
       [](ConsoleProcess& c) {
         c.send_text(R"({"id":"raw","command":"set_language","args":{"language":")");
         const std::string piece(kMiB, 'x');
         for (int i = 0; i < 300; ++i) c.send_text(piece);
         c.send_text("\"}}\n");
       },
       refused(too_long)},
      {"a line of 4 MiB and one byte", [](ConsoleProcess& c) { c.send_text(language_line(4 * kMiB + 1) + "\n"); },
       refused(too_long)},
      // The console reads in pieces of 65 535 bytes and a line feed.
      {"a line that fills a piece",
       [](ConsoleProcess& c) { c.send_text(language_line(65'535) + "\n"); },
       {{"id", "raw"}, {"error", "不支持的语言：" + std::string(64, 'x') + "…"}}},
      {"a line one byte longer than a piece",
       [](ConsoleProcess& c) { c.send_text(language_line(65'536) + "\n"); },
       {{"id", "raw"}, {"error", "不支持的语言：" + std::string(64, 'x') + "…"}}},
      {"a line of exactly 4 MiB, its long value quoted cut short",
       [](ConsoleProcess& c) { c.send_text(language_line(4 * kMiB) + "\n"); },
       {{"id", "raw"}, {"error", "不支持的语言：" + std::string(64, 'x') + "…"}}},
      {"a line that is JSON but no object", [](ConsoleProcess& c) { c.send_text("[1]\n"); },
       refused("输入行不是 JSON 对象")},
  };

  Sandbox box;
  // A console that ended early makes the writes fail instead of ending this
  // process.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  ConsoleProcess console({}, StandardError::capture, box.environment());
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.send(console);
    EXPECT_EQ(console.next_line([](const OrderedJson&) { return true; }, 120s), c.expected);
    // The loop answers the next call as ever.
    const OrderedJson next = console.call("set_language", Json{{"language", "en"}}, 60s);
    EXPECT_EQ(next.at("ok"), OrderedJson({{"language", "en"}})) << next.dump();
    EXPECT_EQ(console.call("set_language", Json{{"language", "zh"}}, 60s)["ok"], OrderedJson({{"language", "zh"}}));
  }
  // The 300 MB line kept whole would take more than this by itself.
  const long peak = peak_rss_kib(console.pid());
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, 200L * 1024) << "KiB at the peak";

  // The end of the input without a line feed: the last line still counts.
  console.send_text(R"({"id":9,"command":"set_language","args":{"language":"zh"}})");
  EXPECT_EQ(console.finish(), 0) << console.stderr_text();
  ASSERT_EQ(console.other_lines().size(), 1U);
  EXPECT_EQ(console.other_lines()[0], OrderedJson({{"id", 9}, {"ok", {{"language", "zh"}}}}));
  (void)std::signal(SIGPIPE, previous);
}

}  // namespace
}  // namespace velmar
