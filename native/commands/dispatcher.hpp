#pragma once
// The command surface: named commands with JSON arguments, each answered
// exactly once with a JSON value or one error text.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/commands/args.hpp"
#include "native/commands/context.hpp"
#include "native/support/event.hpp"
#include "native/support/json.hpp"
#include "native/support/result.hpp"
#include "native/support/shape.hpp"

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

// The bounds of one call's text as a host takes it (a line of the console, a
// message of the page), checked before the text is read as JSON. Far beyond
// any real call, they keep a broken or hostile caller from taking the memory
// or the stack: the JSON library's copies and its writing recurse once per
// level of nesting.
inline constexpr std::size_t kMaxCallBytes = std::size_t{4} * 1024 * 1024;
inline constexpr std::size_t kMaxCallDepth = 1000;

// Command results are the system's own records (fixed member order) or
// gateway values converted from Json (sorted order kept).
using Answer = Result<OrderedJson>;
using Reply = std::function<void(Answer)>;

// One command of the table: its name and kind, the arguments it takes, the
// shape of its answer and the body that answers. The table is the one
// source of the command surface; each entry is made from one typed function
// (command.hpp), whose argument record gives `args` and whose answer type
// gives `answer`, and the interface's module of the commands is printed from
// the names, arguments and answers.
struct CommandSpec {
  std::string name;
  Kind kind = Kind::task;
  // The arguments in the order they are checked (which decides which error a
  // call with several wrong arguments gets).
  std::vector<ArgSpec> args;
  Shape answer;
  // Reads the call's arguments object into the function's argument record
  // (an argument error ends the call there), runs the function and writes
  // its answer.
  std::function<Answer(const Json& args, Context&)> body;
  std::string worker_failure_prefix;  // worker kind only
};

using CommandTable = std::vector<CommandSpec>;

class Dispatcher {
 public:
  // The context's language starts as its environment's locale says, unless
  // the host chose one.
  explicit Dispatcher(Context& context);

  void add(CommandSpec spec);
  [[nodiscard]] const CommandSpec* find(std::string_view name) const;
  [[nodiscard]] std::vector<std::string> names() const;

  // Dispatches one call. `reply` is called exactly once: before call() returns
  // for sync commands and unknown names, later from a pool thread otherwise
  // (serial commands are answered in the order of their calls). The call is
  // answered in the language chosen when it was made, whatever is chosen
  // while it runs.
  void call(std::string_view name, Json args, Reply reply);

  // The answer for a name that is not a registered command.
  static std::string not_found(std::string_view name);

  // Starts the call `name` without arguments now, ahead of whoever will ask
  // for it (the page, once it has loaded): the first call of that name
  // without arguments takes this one's answer, once, instead of running
  // again. A call of one of `discarded_by` made before it, or
  // forget_early_call(), discards the answer, as does a failure told in
  // another language than the asking call's. Every later call runs afresh.
  void call_early(std::string_view name, std::vector<std::string> discarded_by);
  void forget_early_call();

 private:
  struct EarlyCall;
  // Whether `reply` was answered (or is waiting) from the early call.
  bool answered_early(std::string_view name, const Json& args, Reply& reply);
  // Dispatches a call made in `language`.
  void call_now(std::string_view name, Json args, Reply reply, i18n::Language language);
  [[nodiscard]] std::shared_ptr<EarlyCall> early() const;

  Context& context_;
  std::map<std::string, CommandSpec, std::less<>> commands_;
  mutable std::mutex early_mutex_;
  std::shared_ptr<EarlyCall> early_;
};

// Every command the system has, in a fixed order.
CommandTable command_table();

// Every event the native side sends the page: the lists of the modules that
// emit them, joined.
EventTable event_table();

// Registers every command of command_table().
void register_all_commands(Dispatcher& dispatcher);

}  // namespace velmar::commands
