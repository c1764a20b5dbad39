/*
 * Starts child programs with posix_spawn and trades text with them, mostly JSON lines. For a
 * single run, input and outputs go through files, which are read back once the child has been
 * waited for; the helpers on top number their calls and look answers up by id. A console kept
 * running is reached through two pipes instead: bytes read collect in pending_, complete lines are
 * parsed, and lines not asked for yet move to others_, where a later search looks first.
 */
#include "tests/support/console_driver.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "tests/support/temp_dir.hpp"

extern char** environ;

namespace velmar::testing {

namespace {

// argv and envp for posix_spawn; the texts live as long as the object.
class CStrings {
 public:
  // The pointers lead into texts_, so they are taken only once it holds its final strings;
  // changing texts_ later would leave them dangling.
  explicit CStrings(std::vector<std::string> texts) : texts_(std::move(texts)) {
    for (auto& text : texts_) pointers_.push_back(text.data());
    // posix_spawn gets no count: the null pointer marks the end of the list.
    pointers_.push_back(nullptr);
  }
  char* const* get() { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

// "NAME=value" for each entry of `env`, then the sanitizer options of this
// process that `env` does not name, so a child built with sanitizers reports
// as the test run asks.
std::vector<std::string> environment_texts(const ChildEnv& env) {
  std::vector<std::string> texts;
  for (const auto& [name, value] : env) texts.push_back(name + "=" + value);
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    // An entry in `env` wins, so no name appears twice in the child's environment.
    if (const char* value = std::getenv(name); value != nullptr && env.count(name) == 0) {  // NOLINT
      texts.push_back(std::string(name) + "=" + value);
    }
  }
  return texts;
}

std::string read_if_there(const std::string& path) {
  return test::exists(path) ? test::read_file(path) : std::string();
}

// Exit status 3 gives 3; a child killed by a signal has no exit status and gives -1.
int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // A signal to this process can interrupt the wait; giving up then would leave the child
    // unreaped.
    if (errno != EINTR) return -1;
  }
  return exit_code_of(status);
}

}  // namespace

std::string console_path() { return VELMAR_CONSOLE_PATH; }

std::string call_line(const OrderedJson& id, const std::string& command, const OrderedJson& args) {
  OrderedJson line;
  line["id"] = id;
  line["command"] = command;
  line["args"] = args;
  return line.dump();
}

// Has the shape `call` returns once the id is off, so a test can compare the two directly.
OrderedJson ok(const OrderedJson& value) {
  OrderedJson line;
  line["ok"] = value;
  return line;
}

OrderedJson error(const std::string& text) {
  OrderedJson line;
  line["error"] = text;
  return line;
}

ChildResult run_child(const std::vector<std::string>& argv, const ChildEnv& env, const std::string& input) {
  test::TempDir io;  // the child's standard input and outputs
  const std::string in_file = io / "stdin";
  const std::string out_file = io / "stdout";
  const std::string err_file = io / "stderr";
  // The whole input is in place before the start, and with files no full pipe can block a child
  // that writes much before it reads.
  test::write_file(in_file, input, 0600);

  CStrings args(argv);
  CStrings envp(environment_texts(env));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in_file.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ChildResult result;
  const int rc = ::posix_spawn(&result.pid, argv.at(0).c_str(), &actions, nullptr, args.get(), envp.get());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    // After a failed start the pid is not meaningful; exit_code keeps its initial -1.
    result.pid = 0;
    // posix_spawn returns the error number itself, so the text comes from rc and not from errno.
    result.err = "cannot start " + argv[0] + ": " + std::strerror(rc);  // NOLINT(concurrency-mt-unsafe)
    return result;
  }
  // Waiting comes first, so the files hold everything the child wrote.
  result.exit_code = wait_for(result.pid);
  result.out = read_if_there(out_file);
  result.err = read_if_there(err_file);
  return result;
}

OrderedJson ConsoleRun::answer(const OrderedJson& id) const {
  for (const OrderedJson& line : lines) {
    // A line that has the id but neither "ok" nor "error" is passed over. Ids compare as JSON
    // values: 1 does not match "1".
    if (line.contains("id") && line.at("id") == id && (line.contains("ok") || line.contains("error"))) return line;
  }
  return nullptr;
}

std::vector<OrderedJson> ConsoleRun::launches() const {
  std::vector<OrderedJson> found;
  for (const OrderedJson& line : lines) {
    if (line.contains("launch")) found.push_back(line.at("launch"));
  }
  return found;
}

ConsoleRun run_console_lines(const std::vector<std::string>& options, const ChildEnv& env,
                             const std::vector<std::string>& lines) {
  std::string input;
  for (const std::string& line : lines) input += line + "\n";
  std::vector<std::string> argv{console_path()};
  argv.insert(argv.end(), options.begin(), options.end());
  ConsoleRun run;
  run.child = run_child(argv, env, input);
  std::istringstream out(run.child.out);
  std::string text;
  while (std::getline(out, text)) run.lines.push_back(OrderedJson::parse(text));
  return run;
}

ConsoleRun run_console(const std::vector<std::string>& options, const ChildEnv& env,
                       const std::vector<OrderedJson>& calls) {
  std::vector<std::string> lines;
  int id = 0;
  for (const OrderedJson& c : calls) {
    OrderedJson line;
    line["id"] = ++id;
    line["command"] = c.at("command");
    // Without "args" the key is left out of the line, whereas call_line writes one every time.
    if (c.contains("args")) line["args"] = c.at("args");
    lines.push_back(line.dump());
  }
  return run_console_lines(options, env, lines);
}

OrderedJson call(const ChildEnv& env, const std::string& command, OrderedJson args,
                 const std::vector<std::string>& options) {
  OrderedJson c;
  c["command"] = command;
  c["args"] = std::move(args);
  // A single call is numbered 1 by run_console, hence answer(1).
  OrderedJson reply = run_console(options, env, {c}).answer(1);
  // A missing answer is JSON null, which has no keys to erase.
  if (reply.is_object()) reply.erase("id");
  return reply;
}

ConsoleProcess::ConsoleProcess(const std::vector<std::string>& options, StandardError err,
                               const std::optional<ChildEnv>& env) {
  std::array<int, 2> to_child{-1, -1};
  std::array<int, 2> from_child{-1, -1};
  // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 as 0 and
  // 1 stay open. A child still holding the write end of its own input would never see that input
  // end.
  if (::pipe2(to_child.data(), O_CLOEXEC) != 0 || ::pipe2(from_child.data(), O_CLOEXEC) != 0) {
    throw std::runtime_error("console: pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  std::string stderr_file;
  if (err == StandardError::capture) {
    stderr_dir_ = std::make_unique<test::TempDir>();
    stderr_file = *stderr_dir_ / "stderr";
    posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  std::vector<std::string> argv{console_path()};
  argv.insert(argv.end(), options.begin(), options.end());
  CStrings args(argv);
  // Declared out here so the texts still exist when posix_spawn reads them.
  std::optional<CStrings> envp;
  if (env) envp.emplace(environment_texts(*env));
  const int rc = ::posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.get(), envp ? envp->get() : environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  // Only this process's ends remain open. Had the child's write end stayed open here, reading out_
  // would never reach its end.
  in_ = to_child[1];
  out_ = from_child[0];
  if (rc != 0) {
    // A constructor that throws gets no destructor call, so both ends are closed here.
    pid_ = -1;
    ::close(in_);
    ::close(out_);
    throw std::runtime_error("cannot start " + argv[0]);
  }
}

ConsoleProcess::~ConsoleProcess() {
  if (pid_ <= 0) return;
  try {
    // An exception must not leave a destructor. When parsing throws, finish has closed both pipes
    // but not yet reset pid_, so the handler can tell that the child still needs reaping.
    finish();
  } catch (const std::exception&) {  // a garbled last line: the child is still reaped
    if (pid_ > 0) wait_for(pid_);
  }
}

std::string ConsoleProcess::stderr_text() const {
  return stderr_dir_ ? read_if_there(*stderr_dir_ / "stderr") : std::string();
}

std::string ConsoleProcess::read_line(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // One read may bring several lines or part of one: after `{"id":1}\n{"id"` the first line is
    // returned and `{"id"` waits for the rest.
    const auto nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("console: no answer in time");
    pollfd p{out_, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, where the time left is worked out afresh
    // and ends the loop once it is used up.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    std::array<char, 4096> chunk{};
    const ssize_t n = ::read(out_, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("console: output ended");
    pending_.append(chunk.data(), static_cast<std::size_t>(n));
  }
}

void ConsoleProcess::write_text(std::string_view text) const {
  std::size_t done = 0;
  // A pipe may take only part of the text: if 4 of 10 bytes go out, the next round offers the
  // other 6.
  while (done < text.size()) {
    const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("console: cannot write");
    done += static_cast<std::size_t>(n);
  }
}

int ConsoleProcess::send(const std::string& command, const Json& args) {
  const int id = next_id_++;
  write_text(call_line(id, command, OrderedJson(args)) + "\n");
  return id;
}

void ConsoleProcess::send_line(const OrderedJson& line) { write_text(line.dump() + "\n"); }

void ConsoleProcess::send_text(std::string_view text) { write_text(text); }

OrderedJson ConsoleProcess::wait(int id, std::chrono::milliseconds limit) {
  return next_line([id](const OrderedJson& line) { return line.contains("id") && line.at("id") == id; }, limit);
}

OrderedJson ConsoleProcess::next_line(const std::function<bool(const OrderedJson&)>& match,
                                      std::chrono::milliseconds limit) {
  // With calls 1 and 2 in flight, wait(2) may read answer 1 first and keep it; wait(1) then finds
  // it here without reading.
  for (auto it = others_.begin(); it != others_.end(); ++it) {
    if (match(*it)) {
      OrderedJson line = std::move(*it);
      others_.erase(it);
      return line;
    }
  }
  // One deadline covers the whole search, so refused lines do not extend the limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    OrderedJson line = OrderedJson::parse(read_line(deadline));
    if (match(line)) return line;
    others_.push_back(std::move(line));
  }
}

OrderedJson ConsoleProcess::call(const std::string& command, const Json& args, std::chrono::milliseconds limit) {
  return wait(send(command, args), limit);
}

// The order matters: closing in_ tells the child its input is over, reading to the end keeps it
// from blocking on a full pipe, and only then is it waited for. There is no time limit, and a
// second call returns -1.
int ConsoleProcess::finish() {
  if (pid_ <= 0) return -1;
  ::close(in_);
  std::array<char, 4096> chunk{};
  for (;;) {
    const ssize_t n = ::read(out_, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending_.append(chunk.data(), static_cast<std::size_t>(n));
  }
  ::close(out_);
  // Lines written after the last answer (events of tasks that ended at the
  // end of input) are kept too.
  for (auto nl = pending_.find('\n'); nl != std::string::npos; nl = pending_.find('\n')) {
    others_.push_back(OrderedJson::parse(pending_.substr(0, nl)));
    pending_.erase(0, nl + 1);
  }
  const int code = wait_for(pid_);
  pid_ = -1;
  return code;
}

}  // namespace velmar::testing
