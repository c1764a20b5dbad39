#pragma once
// The command surface: named commands with JSON arguments, each answered
// exactly once with a JSON value or one error text.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "native/commands/args.hpp"
#include "native/commands/context.hpp"
#include "native/support/json.hpp"
#include "native/support/result.hpp"

namespace velmar::commands {

// Each kind has an executor of its own (see runtime.hpp), so commands of one
// kind never wait for commands of another:
// sync: runs inside the call on the calling (main) thread; only for work
//       that never waits (no file system, keychain, D-Bus or process).
// serial: runs on the runtime's serial lane (its own thread, one at a time,
//         in the order the calls were made), so waiting on the disk or the
//         keychain never holds up the calling thread.
// task: runs on the task pool (gateway and keychain calls).
// worker: runs on the worker pool (child processes, the folder chooser); an
//         exception escaping it is answered with the command's own prefix and
//         the exception's message.
enum class Kind { sync, serial, task, worker };

// Command results are the system's own records (fixed member order) or
// gateway values converted from Json (sorted order kept).
using Answer = Result<OrderedJson>;
using Reply = std::function<void(Answer)>;

struct CommandSpec {
  std::string name;
  Kind kind = Kind::task;
  std::function<Answer(const Args&, Context&)> body;
  std::string worker_failure_prefix;  // worker kind only
};

class Dispatcher {
 public:
  explicit Dispatcher(Context& context) : context_(context) {}

  void add(CommandSpec spec);
  [[nodiscard]] const CommandSpec* find(std::string_view name) const;
  [[nodiscard]] std::vector<std::string> names() const;

  // Dispatches one call. `reply` is called exactly once: before call() returns
  // for sync commands and unknown names, later from a pool thread otherwise
  // (serial commands are answered in the order of their calls).
  void call(std::string_view name, Json args, Reply reply);

  // The answer for a name that is not a registered command.
  static std::string not_found(std::string_view name);

 private:
  Context& context_;
  std::map<std::string, CommandSpec, std::less<>> commands_;
};

// Registers every command the system has.
void register_all_commands(Dispatcher& dispatcher);

}  // namespace velmar::commands
