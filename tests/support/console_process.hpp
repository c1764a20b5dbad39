#pragma once
// Runs the command console (build/bin/velmar-console) as a child process and
// talks JSON lines with it: one call at a time, waiting for its answer.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "native/support/json.hpp"

namespace velmar::testing {

class ConsoleProcess {
 public:
  // `argv[0]` is the program; standard error is inherited, or written to the
  // file `stderr_file` when one is named.
  explicit ConsoleProcess(const std::vector<std::string>& argv, const std::string& stderr_file = {});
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
  // returns the exit code.
  int finish();

  [[nodiscard]] const std::vector<OrderedJson>& other_lines() const { return others_; }

 private:
  std::string read_line(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int in_ = -1;   // the child's standard input
  int out_ = -1;  // the child's standard output
  std::string pending_;
  std::vector<OrderedJson> others_;
  int next_id_ = 1;
};

}  // namespace velmar::testing
