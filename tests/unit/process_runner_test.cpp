// The real process runner with real children (/bin/sh): what is kept of a
// long output, when a run ends, and what a child inherits.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "native/platform/posix/spawn_process_runner.hpp"

namespace velmar::platform {
namespace {

using namespace std::chrono_literals;

ProcessOutput run_shell(const std::string& script, std::size_t head = kOutputHeadBytes,
                        std::size_t tail = kOutputTailBytes) {
  ProcessRequest request;
  request.argv = {"/bin/sh", "-c", script};
  request.time_limit = 60s;
  request.keep_head = head;
  request.keep_tail = tail;
  SpawnProcessRunner runner;
  auto output = runner.run(request);
  EXPECT_TRUE(output) << output.error();
  return output ? *output : ProcessOutput{};
}

// Whether process `pid` still runs (a zombie does not count).
bool running(const std::string& pid) {
  std::ifstream stat_file("/proc/" + pid + "/stat");
  std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');
  return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(ProcessRunner, KeepsTheHeadAndTheTailOfALongOutput) {
  struct Case {
    const char* name;
    std::string script;
    std::string out;
    std::size_t dropped;
  };
  // Head 10 bytes, tail 12 bytes.
  const Case cases[] = {
      {"fits", "printf 'abcdefghij0123456789ab'", "abcdefghij0123456789ab", 0},
      {"lines", R"(printf 'first line\nsecond\nthird\nfourth\nfifth\n')",
       "first line\n"
       "fifth\n",
       21},
      {"the tail's partial line goes", R"(printf 'version 1\nxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\nend\n')",
       "version 1\n"
       "\nend\n",
       35},
      {"one long line", "printf '%050d' 0", "0000000000\n000000000000", 28},
      {"both streams", R"(printf 'out 1\nout 2\nout 3\nout 4\n'; printf 'err\n' >&2)",
       "out 1\nout \n"
       "out 4\n",
       8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOutput output = run_shell(c.script, 10, 12);
    EXPECT_EQ(output.out, c.out);
    EXPECT_EQ(output.out_dropped, c.dropped);
    EXPECT_TRUE(output.success());
  }
  EXPECT_EQ(run_shell("printf 'err\\n' >&2", 10, 12).err, "err\n");
}

// The default limits with a large output: the first and the last lines are
// there whole.
TEST(ProcessRunner, LargeOutputKeepsItsFirstAndLastLines) {
  ProcessOutput output = run_shell("echo first; yes 'a middle line' | head -c 50000000; echo; echo last");
  EXPECT_EQ(first_line(output.out), "first");
  ASSERT_GE(output.out.size(), 5U);
  EXPECT_EQ(output.out.substr(output.out.size() - 5), "last\n");
  EXPECT_LE(output.out.size(), kOutputHeadBytes + 1 + kOutputTailBytes);
  EXPECT_EQ(output.out.size() + output.out_dropped, 6U + 50'000'000U + 1U + 5U + 1U);
}

// The run ends when the child exits, although a process it started still
// holds the outputs; that process ends with the run.
TEST(ProcessRunner, EndsWithTheChildAndStopsWhatStillHoldsItsOutput) {
  const auto start = std::chrono::steady_clock::now();
  ProcessOutput output = run_shell("sleep 600 & echo $!; exit 3");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_EQ(output.exit_code, 3);
  EXPECT_FALSE(output.timed_out);
  const std::string pid = first_line(output.out);
  ASSERT_FALSE(pid.empty());
  for (int i = 0; i < 200 && running(pid); ++i) usleep(20'000);
  EXPECT_FALSE(running(pid));
}

TEST(ProcessRunner, TimeLimitEndsTheWholeProcessGroup) {
  ProcessRequest request;
  request.argv = {"/bin/sh", "-c", "sleep 600 & echo $!; sleep 600"};
  request.time_limit = 300ms;
  SpawnProcessRunner runner;
  const auto start = std::chrono::steady_clock::now();
  auto output = runner.run(request);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  ASSERT_TRUE(output);
  EXPECT_TRUE(output->timed_out);
  EXPECT_EQ(output->signal, SIGKILL);
  const std::string pid = first_line(output->out);
  ASSERT_FALSE(pid.empty());
  for (int i = 0; i < 200 && running(pid); ++i) usleep(20'000);
  EXPECT_FALSE(running(pid));
}

// A descriptor of ours without close-on-exec does not reach the child.
TEST(ProcessRunner, ChildGetsOnlyTheStandardDescriptors) {
  const int leaked = ::open("/dev/null", O_RDONLY);  // NOLINT(android-cloexec-open)
  ASSERT_GE(leaked, 3);
  ProcessOutput output = run_shell("exec /bin/ls -1 /proc/self/fd");
  ::close(leaked);
  // ls's own extra descriptor is the folder it reads.
  EXPECT_EQ(output.out, "0\n1\n2\n3\n");
}

}  // namespace
}  // namespace velmar::platform
