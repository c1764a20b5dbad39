#pragma once
// Starting child processes. Children are always started from an argument
// list, never through a shell.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "native/support/result.hpp"

namespace velmar::platform {

// After the child has exited, its outputs are still read this long: whatever
// it wrote just before exiting arrives, but a process it left behind holding
// the outputs cannot keep the run going (it is killed when the run ends).
inline constexpr std::chrono::milliseconds kOutputGrace{250};

// Of each output at most the first kOutputHeadBytes and the last
// kOutputTailBytes are kept; the middle of a longer output is dropped.
inline constexpr std::size_t kOutputHeadBytes = std::size_t{64} * 1024;
inline constexpr std::size_t kOutputTailBytes = std::size_t{64} * 1024;

struct ProcessRequest {
  // argv[0] is the program path; it is started as given (no PATH search).
  std::vector<std::string> argv;
  // When set, the child's PATH becomes this value; every other variable is
  // inherited unchanged. When unset the environment is inherited as is.
  std::optional<std::string> path_override;
  // The child is killed (with everything it started) when it has not exited
  // by then. Unset means no limit.
  std::optional<std::chrono::milliseconds> time_limit;
  // How much of each output is kept, and how long the outputs are read after
  // the child has exited (see the constants above).
  std::size_t keep_head = kOutputHeadBytes;
  std::size_t keep_tail = kOutputTailBytes;
  std::chrono::milliseconds output_grace = kOutputGrace;
};

struct ProcessOutput {
  // What the child wrote to standard output and standard error. When an
  // output was longer than the kept head and tail, it holds the head, one line
  // feed and the tail from its first whole line on; `*_dropped` counts the
  // bytes left out.
  std::string out;
  std::string err;
  std::size_t out_dropped = 0;
  std::size_t err_dropped = 0;
  // Exit code when the child exited normally; unset when a signal ended it.
  std::optional<int> exit_code;
  int signal = 0;  // the signal that ended it, 0 when it exited
  bool timed_out = false;
  [[nodiscard]] bool success() const { return exit_code && *exit_code == 0; }
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Runs the child with standard input empty, both outputs captured and no
  // other descriptor of ours, and waits for it. The run ends when the child
  // itself has exited and its outputs were read for the grace time (or were
  // closed), or when the time limit hit, not when every process holding its
  // outputs has let go of them. Nothing the child started outlives the run:
  // every descendant still running then is killed, also one that moved to a
  // session or process group of its own and a daemon that let go of the
  // outputs. Fails only when the child cannot be started (the text is the
  // system's description of why).
  virtual Result<ProcessOutput> run(const ProcessRequest& request) = 0;
};

}  // namespace velmar::platform
