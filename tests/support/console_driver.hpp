#pragma once
// Runs the command console (build/bin/velmar-console), and other programs,
// as real child processes in an environment of the test's choosing.
//
// Two ways to drive it:
// - run_console / run_child: one run to its end, all input given up front,
//   both outputs captured through files (a grandchild left running, such as
//   a terminal, cannot hold the test up);
// - ConsoleProcess: a console kept running and spoken to one line at a time,
//   with several calls in flight when the test wants that.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/support/json.hpp"

namespace velmar::test {
class TempDir;
}

namespace velmar::testing {

// A child's whole environment: name to value.
using ChildEnv = std::map<std::string, std::string>;

// Path of the console program (set by the build).
std::string console_path();

// {"id": id, "command": command, "args": args} as one line (no newline).
std::string call_line(const OrderedJson& id, const std::string& command,
                      const OrderedJson& args = OrderedJson::object());

OrderedJson ok(const OrderedJson& value);    // {"ok": value}
OrderedJson error(const std::string& text);  // {"error": text}

struct ChildResult {
  int exit_code = -1;  // -1 when it ended by a signal or could not start
  pid_t pid = 0;
  std::string out;
  std::string err;  // standard error, or why it could not start
};

// Runs `argv` (argv[0] a path) with exactly `env` as its environment, plus the
// sanitizer options of this process that `env` does not name, `input` on
// standard input, and waits for it to end.
ChildResult run_child(const std::vector<std::string>& argv, const ChildEnv& env, const std::string& input = "");

struct ConsoleRun {
  ChildResult child;
  std::vector<OrderedJson> lines;  // every line of standard output, parsed

  // The line answering call `id` ({"id", "ok"} or {"id", "error"}), or null.
  [[nodiscard]] OrderedJson answer(const OrderedJson& id) const;
  // Every {"launch": ...} line's inner object, in order.
  [[nodiscard]] std::vector<OrderedJson> launches() const;
};

// Runs the console with `options` and `env`, its input the given lines.
ConsoleRun run_console_lines(const std::vector<std::string>& options, const ChildEnv& env,
                             const std::vector<std::string>& lines);

// The same with one call per element of `calls` (each {"command", "args"},
// "args" optional), numbered 1, 2, ...
ConsoleRun run_console(const std::vector<std::string>& options, const ChildEnv& env,
                       const std::vector<OrderedJson>& calls);

// One call in a console of its own, answered by {"ok": ...} or {"error": ...}
// (the id taken off), or null when no answer came.
OrderedJson call(const ChildEnv& env, const std::string& command, OrderedJson args,
                 const std::vector<std::string>& options = {"--record-launches"});

// The same in this process: the console's own loop (native/console) runs
// here instead of in a child, with the same options, commands and answers
// and `env` as the environment the commands read (HOME, PATH, TMPDIR,
// XDG_DATA_HOME, the version managers' folders). What differs: programs the
// commands start inherit this process's other variables (PATH is always the
// command's own), and the console writes no standard error of its own (the
// result's `err` is empty). Tests of those keep the child; every other
// test of the command surface runs here, without a process start per call.
ConsoleRun run_console_in_process(const std::vector<std::string>& options, const ChildEnv& env,
                                  const std::vector<std::string>& lines);
ConsoleRun run_calls_in_process(const std::vector<std::string>& options, const ChildEnv& env,
                                const std::vector<OrderedJson>& calls);
OrderedJson call_in_process(const ChildEnv& env, const std::string& command, OrderedJson args,
                            const std::vector<std::string>& options = {"--record-launches"});

// Where a ConsoleProcess's standard error goes: this process's own, or a
// file of its own, read by stderr_text().
enum class StandardError { inherit, capture };

class ConsoleProcess {
 public:
  // The console with `options`; with `env`, exactly that environment (plus
  // this process's sanitizer options), else this process's own.
  explicit ConsoleProcess(const std::vector<std::string>& options = {}, StandardError err = StandardError::inherit,
                          const std::optional<ChildEnv>& env = std::nullopt);
  ~ConsoleProcess();
  ConsoleProcess(const ConsoleProcess&) = delete;
  ConsoleProcess& operator=(const ConsoleProcess&) = delete;

  // Sends one call and returns the answer line with the same id. Other lines
  // that arrive meanwhile are kept in `other_lines()`. Throws when no answer
  // arrives within `limit`.
  OrderedJson call(const std::string& command, const Json& args = Json::object(),
                   std::chrono::milliseconds limit = std::chrono::seconds(60));

  // Sends one line as it stands (a deeplink line, say) without waiting.
  void send_line(const OrderedJson& line);
  // Sends text as it stands (a piece of a line, or lines that are not
  // JSON) without waiting.
  void send_text(std::string_view text);

  // Returns the first line, kept or new, that `match` accepts and removes it
  // from the kept lines; lines read meanwhile that it refuses are kept. Throws
  // when none arrives within `limit`.
  OrderedJson next_line(const std::function<bool(const OrderedJson&)>& match,
                        std::chrono::milliseconds limit = std::chrono::seconds(60));

  // Sends one call without waiting and returns its id; `wait` reads its
  // answer. Several calls can so be in flight at once.
  int send(const std::string& command, const Json& args = Json::object());
  OrderedJson wait(int id, std::chrono::milliseconds limit = std::chrono::seconds(60));

  // Closes standard input, reads what is left (kept in `other_lines()`) and
  // returns the exit code (-1 when it ended by a signal).
  int finish();

  [[nodiscard]] const std::vector<OrderedJson>& other_lines() const { return others_; }

  // What the console wrote to standard error so far (when captured).
  [[nodiscard]] std::string stderr_text() const;

  // The console's process id (while it runs).
  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  std::string read_line(std::chrono::steady_clock::time_point deadline);
  void write_text(std::string_view text) const;

  std::unique_ptr<test::TempDir> stderr_dir_;  // holds the captured standard error
  pid_t pid_ = -1;
  int in_ = -1;   // the child's standard input
  int out_ = -1;  // the child's standard output
  std::string pending_;
  std::vector<OrderedJson> others_;
  int next_id_ = 1;
};

}  // namespace velmar::testing
