/*
 * Runs the console once from start to end and gathers what it wrote. run_console spawns it on
 * three pipes; a writer thread feeds the input while the calling thread polls both outputs, since
 * doing one after the other could leave both processes blocked on full pipes. After both outputs
 * end, it joins the writer, reaps the child and parses standard output line by line, and answer
 * searches those lines.
 */
#include "tests/support/console_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <thread>

namespace velmar::test {

using nlohmann::ordered_json;

std::string console_path() { return VELMAR_CONSOLE_PATH; }

ordered_json ConsoleResult::answer(const ordered_json& id) const {
  for (const auto& line : lines) {
    if (line.contains("id") && line["id"] == id && (line.contains("ok") || line.contains("error"))) return line;
  }
  return nullptr;
}

std::string call_line(const ordered_json& id, const std::string& command, const ordered_json& args) {
  ordered_json line;
  line["id"] = id;
  line["command"] = command;
  line["args"] = args;
  return line.dump();
}

ConsoleResult run_console(const ConsoleRun& run) {
  std::array<int, 2> in{};
  std::array<int, 2> out{};
  std::array<int, 2> err{};
  if (::pipe2(in.data(), O_CLOEXEC) != 0 || ::pipe2(out.data(), O_CLOEXEC) != 0 ||
      ::pipe2(err.data(), O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  std::vector<std::string> args{console_path()};
  args.insert(args.end(), run.options.begin(), run.options.end());
  std::vector<char*> argv;
  // Pointers are taken after `args` is complete, as a growing vector would move its strings; `env`
  // below follows the same order.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (const auto& [k, v] : run.env) env.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) throw std::runtime_error("cannot start the console");

  std::string input;
  for (const auto& line : run.input) input += line + "\n";
  // The thread closes the write end itself, after the last byte or a failed write, and that gives
  // the console its end of input.
  std::thread writer([fd = in[1], input]() {
    std::size_t done = 0;
    while (done < input.size()) {
      ssize_t n = ::write(fd, input.data() + done, input.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });

  ConsoleResult result;
  std::array<pollfd, 2> fds{{{out[0], POLLIN, 0}, {err[0], POLLIN, 0}}};
  int open_streams = 2;
  std::array<char, 8192> buffer{};
  while (open_streams > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // A closed pipe may report POLLHUP without POLLIN, so any event leads to a read, which then
      // returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (n > 0) {
        (i == 0 ? result.raw_stdout : result.raw_stderr).append(buffer.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll ignores negative descriptors, so the slot stays and `i` still tells standard output
        // from standard error.
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
  writer.join();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A death by signal 9 gives 137, which keeps it apart from the initial -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

  std::size_t start = 0;
  while (start < result.raw_stdout.size()) {
    std::size_t nl = result.raw_stdout.find('\n', start);
    // A last line without a newline counts too: "1\n2" gives 1 and 2, and `start` then passes the
    // size and ends the loop.
    if (nl == std::string::npos) nl = result.raw_stdout.size();
    result.lines.push_back(ordered_json::parse(result.raw_stdout.substr(start, nl - start)));
    start = nl + 1;
  }
  return result;
}

}  // namespace velmar::test
