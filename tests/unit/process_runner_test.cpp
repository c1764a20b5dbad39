// The real process runner with real children (/bin/sh): what is kept of a
// long output, when a run ends, and what a child inherits.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "native/platform/posix/spawn_process_runner.hpp"
#include "tests/support/marked_processes.hpp"
#include "tests/support/temp_dir.hpp"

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

// Whether this process has any child left, running or not yet reaped.
bool has_children() {
  siginfo_t info{};
  return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// Nothing the child started outlives the run, however it got away: in the
// background with or without the outputs, in a session or a process group of
// its own, as a daemon that forked twice and closed its outputs, or below a
// child killed at the time limit. Each case's processes carry a marker in
// their environment (env(1) gives it to the child); the grandchild writes its
// process id to a file before it sleeps, and the child waits for that file, so
// it is certainly running when the child ends.
TEST(ProcessRunner, NothingTheChildStartedOutlivesTheRun) {
  // A grandchild that records itself, then sleeps ("$1" is the file).
  const std::string grandchild = R"(/bin/sh -c 'echo $$ > "$1"; exec sleep 600' sh "$1")";
  const std::string own_group =
      R"(/usr/bin/python3 -c 'import os, sys, time
os.setpgid(0, 0)
open(sys.argv[1], "w").write(str(os.getpid()))
time.sleep(600)' "$1")";
  const std::string daemon =
      R"(/usr/bin/python3 -c 'import os, sys, time
if os.fork(): sys.exit(0)
os.setsid()
if os.fork(): os._exit(0)
os.closerange(0, 3)
open(sys.argv[1], "w").write(str(os.getpid()))
time.sleep(600)' "$1")";
  const std::string await_grandchild =
      "i=0; while [ ! -s \"$1\" ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done\n";

  struct Case {
    const char* name;
    std::string start;  // starts the grandchild
    std::string then;   // what the child does once the grandchild runs
    std::optional<std::chrono::milliseconds> time_limit;
  };
  const Case cases[] = {
      {"in the background, holding the outputs", grandchild + " &", "exit 0", std::nullopt},
      {"in the background, the outputs let go", grandchild + " </dev/null >/dev/null 2>&1 &", "exit 0", std::nullopt},
      {"in a session of its own (setsid)", "setsid " + grandchild + " </dev/null >/dev/null 2>&1 &", "exit 0",
       std::nullopt},
      {"in a session of its own, holding the outputs", "setsid " + grandchild + " &", "exit 0", std::nullopt},
      {"in a process group of its own", own_group + " </dev/null >/dev/null 2>&1 &", "exit 0", std::nullopt},
      {"a daemon that forks twice and closes its outputs", daemon, "exit 0", std::nullopt},
      {"below a child killed at the time limit, in a session of its own", "setsid " + grandchild + " &", "sleep 600",
       1500ms},
  };
  int count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string ready = dir / "grandchild";
    const std::string marker = "VELMAR_RUN_CASE=run-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
    ProcessRequest request;
    request.argv = {"/usr/bin/env", marker, "/bin/sh", "-c", c.start + "\n" + await_grandchild + c.then, "sh", ready};
    request.time_limit = c.time_limit ? *c.time_limit : 60s;
    SpawnProcessRunner runner;
    auto output = runner.run(request);
    ASSERT_TRUE(output) << output.error();
    // The grandchild did run before the child ended.
    EXPECT_FALSE(test::read_file(ready).empty());
    if (c.time_limit) {
      EXPECT_TRUE(output->timed_out);
      EXPECT_EQ(output->signal, SIGKILL);
    } else {
      EXPECT_FALSE(output->timed_out);
      EXPECT_EQ(output->exit_code, 0) << output->err;
    }
    EXPECT_EQ(velmar::testing::joined(velmar::testing::left_behind(marker)), "");
    // The helper that ran the child is reaped too.
    EXPECT_FALSE(has_children());
  }
}

// Runs from many threads at once, as the worker pool makes them: each gets
// its own output and status, and each one's helper ends what its child left
// (no helper keeps another run's pipes open).
TEST(ProcessRunner, ConcurrentRunsKeepApartAndLeaveNothing) {
  constexpr int kThreads = 8;
  constexpr int kRuns = 5;
  const std::string marker = "VELMAR_RUN_CASE=concurrent-" + std::to_string(::getpid());
  std::vector<std::vector<std::string>> problems(kThreads);
  {
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int r = 0; r < kRuns; ++r) {
          const std::string id = std::to_string(t) + "-" + std::to_string(r);
          ProcessRequest request;
          request.argv = {"/usr/bin/env",
                          marker,
                          "/bin/sh",
                          "-c",
                          "setsid sleep 600 </dev/null >/dev/null 2>&1 & echo \"$1\"; exit " + std::to_string(r),
                          "sh",
                          id};
          request.time_limit = 60s;
          SpawnProcessRunner runner;
          auto output = runner.run(request);
          auto& mine = problems[static_cast<std::size_t>(t)];
          if (!output) {
            mine.push_back(id + ": " + output.error());
          } else if (output->out != id + "\n" || output->exit_code != r) {
            mine.push_back(id + ": " + output->out);
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  for (const auto& mine : problems) EXPECT_EQ(velmar::testing::joined(mine), "");
  EXPECT_EQ(velmar::testing::joined(velmar::testing::left_behind(marker)), "");
  EXPECT_FALSE(has_children());
}

// A child that cannot be started fails the run with the system's text, and
// its helper is gone with it.
TEST(ProcessRunner, AChildThatCannotStartFailsWithTheSystemsText) {
  test::TempDir dir;
  test::write_file(dir / "not-executable", "#!/bin/sh\nexit 0\n", 0644);
  test::write_file(dir / "no-format", "neither a script nor a program\n", 0755);
  struct Case {
    std::string program;
    int error;
  };
  const Case cases[] = {{dir / "missing", ENOENT}, {dir / "not-executable", EACCES}, {dir / "no-format", ENOEXEC}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    ProcessRequest request;
    request.argv = {c.program, "--version"};
    request.time_limit = 60s;
    SpawnProcessRunner runner;
    auto output = runner.run(request);
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error(), std::strerror(c.error));  // NOLINT(concurrency-mt-unsafe)
    EXPECT_FALSE(has_children());
  }
}

// The child starts with no signal blocked and SIGPIPE at its default (also
// when this process ignores it), leading a process group of its own.
TEST(ProcessRunner, ChildStartsWithDefaultSignalsInAGroupOfItsOwn) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;  // NOLINT(cppcoreguidelines-pro-type-union-access)
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &before), 0);
  // Fields 1 and 5 of the shell's stat are its id and its process group's.
  ProcessOutput output =
      run_shell(R"(set -- $(cat /proc/$$/stat); echo "$1 $5"; grep -E '^Sig(Blk|Ign):' /proc/$$/status | tr -d '\t')");
  ::sigaction(SIGPIPE, &before, nullptr);
  std::istringstream lines(output.out);
  std::string ids;
  std::string blocked;
  std::string ignored;
  std::getline(lines, ids);
  std::getline(lines, blocked);
  std::getline(lines, ignored);
  const auto space = ids.find(' ');
  ASSERT_NE(space, std::string::npos) << output.out;
  EXPECT_EQ(ids.substr(0, space), ids.substr(space + 1));
  EXPECT_EQ(blocked, "SigBlk:0000000000000000");
  ASSERT_EQ(ignored.rfind("SigIgn:", 0), 0U) << output.out;
  const unsigned long long ignored_mask = std::stoull(ignored.substr(7), nullptr, 16);
  EXPECT_EQ(ignored_mask & (1ULL << (SIGPIPE - 1)), 0ULL);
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
