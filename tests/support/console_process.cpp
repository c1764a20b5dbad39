/*
 * Keeps one child process running behind two pipes and trades JSON lines with it. send and
 * send_line write to it, and call pairs send with wait. read_line cuts the output into lines, with
 * the unfinished rest held in pending_; lines that a search refuses go to others_, which wait and
 * next_line look through before reading on. finish, which the destructor runs if nobody has,
 * closes the input, drains the output and reaps the child, so all sending must come before it.
 */
#include "tests/support/console_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace velmar::testing {

ConsoleProcess::ConsoleProcess(const std::vector<std::string>& argv, const std::string& stderr_file) {
  int to_child[2];
  int from_child[2];
  // Close-on-exec keeps these ends from leaking into other children, where a copy of to_child[1]
  // would hold the child's input open after finish. The copies on 0 and 1 lose the flag.
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  if (!stderr_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  std::vector<char*> args;
  // `args` only borrows the texts of `argv`, which outlives the spawn; posix_spawn does not write
  // to them.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Unless this side gives up from_child[1], reading never reaches the end of the output.
  close(to_child[0]);
  close(from_child[1]);
  in_ = to_child[1];
  out_ = from_child[0];
  if (rc != 0) {
    // A constructor that throws gets no destructor call, so the remaining ends are closed here.
    close(in_);
    close(out_);
    throw std::runtime_error("cannot start " + argv.at(0));
  }
}

ConsoleProcess::~ConsoleProcess() {
  if (pid_ > 0) {
    finish();
  }
}

std::string ConsoleProcess::read_line(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Buffered text comes first, so a line already read is returned even after the deadline.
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
    // On a timeout or an interruption the loop returns to the deadline check above.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    const ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) throw std::runtime_error("console: output ended");
    pending_.append(chunk, static_cast<std::size_t>(n));
  }
}

int ConsoleProcess::send(const std::string& command, const Json& args) {
  const int id = next_id_++;
  OrderedJson line;
  line["id"] = id;
  line["command"] = command;
  line["args"] = OrderedJson(args);
  const std::string text = line.dump() + "\n";
  if (write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    throw std::runtime_error("console: cannot write");
  }
  return id;
}

OrderedJson ConsoleProcess::wait(int id, std::chrono::milliseconds limit) {
  // The answer may have been read while another was awaited: after wait(2), the answer to call 1
  // can already be here.
  for (auto it = others_.begin(); it != others_.end(); ++it) {
    if (it->contains("id") && (*it)["id"] == id) {
      OrderedJson answer = std::move(*it);
      others_.erase(it);
      return answer;
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    OrderedJson answer = OrderedJson::parse(read_line(deadline));
    if (answer.contains("id") && answer["id"] == id) return answer;
    others_.push_back(std::move(answer));
  }
}

void ConsoleProcess::send_line(const OrderedJson& line) {
  const std::string text = line.dump() + "\n";
  if (write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    throw std::runtime_error("console: cannot write");
  }
}

OrderedJson ConsoleProcess::next_line(const std::function<bool(const OrderedJson&)>& match,
                                      std::chrono::milliseconds limit) {
  for (auto it = others_.begin(); it != others_.end(); ++it) {
    if (match(*it)) {
      OrderedJson line = std::move(*it);
      others_.erase(it);
      return line;
    }
  }
  // Set once, so refused lines do not extend the limit.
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

int ConsoleProcess::finish() {
  if (pid_ <= 0) return -1;
  close(in_);
  char chunk[4096];
  ssize_t n;
  while ((n = read(out_, chunk, sizeof chunk)) > 0) pending_.append(chunk, static_cast<std::size_t>(n));
  close(out_);
  // Lines written after the last answer (events of tasks that ended at the
  // end of input) are kept too.
  for (auto nl = pending_.find('\n'); nl != std::string::npos; nl = pending_.find('\n')) {
    others_.push_back(OrderedJson::parse(pending_.substr(0, nl)));
    pending_.erase(0, nl + 1);
  }
  int status = 0;
  // Waiting comes after the drain: a child blocked on a full output pipe could not exit. Clearing
  // pid_ then makes a second finish return -1.
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace velmar::testing
