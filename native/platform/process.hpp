#pragma once
// Starting child processes. Children are always started from an argument
// list, never through a shell.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "native/support/result.hpp"

namespace velmar::platform {

struct ProcessRequest {
  // argv[0] is the program path; it is started as given (no PATH search).
  std::vector<std::string> argv;
  // When set, the child's PATH becomes this value; every other variable is
  // inherited unchanged. When unset the environment is inherited as is.
  std::optional<std::string> path_override;
  // The child is killed (with its process group) when it has not exited by
  // then. Unset means no limit.
  std::optional<std::chrono::milliseconds> time_limit;
};

struct ProcessOutput {
  std::string out;  // everything written to standard output
  std::string err;  // everything written to standard error
  // Exit code when the child exited normally; unset when a signal ended it.
  std::optional<int> exit_code;
  int signal = 0;        // the signal that ended it, 0 when it exited
  bool timed_out = false;
  [[nodiscard]] bool success() const { return exit_code && *exit_code == 0; }
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Runs the child with standard input empty and both outputs captured, and
  // waits for it. Fails only when the child cannot be started (the text is the
  // system's description of why).
  virtual Result<ProcessOutput> run(const ProcessRequest& request) = 0;
};

// This process's environment ("NAME=value" texts) with PATH set to `path`.
std::vector<std::string> environment_with_path(const std::string& path);

// The real runner: posix_spawn, pipes read together with poll so a child that
// writes a lot to both streams cannot deadlock us.
class SpawnProcessRunner final : public ProcessRunner {
 public:
  Result<ProcessOutput> run(const ProcessRequest& request) override;
};

}  // namespace velmar::platform
