// Child processes through posix_spawn. The child gets /dev/null as standard
// input and two pipes for its outputs, which are read together with poll so
// neither can fill up and block the child. The child leads its own process
// group so a time-out can end it together with anything it started.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "native/platform/process.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace velmar::platform {

namespace {

using Clock = std::chrono::steady_clock;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  [[nodiscard]] int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

std::string error_text(int code) { return std::strerror(code); }  // NOLINT(concurrency-mt-unsafe)

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Reads whatever is available on `fd` into `sink`; false at end of file.
bool drain(int fd, std::string& sink) {
  std::array<char, 16384> buffer{};
  while (true) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      sink.append(buffer.data(), static_cast<std::size_t>(n));
      return true;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN;  // any other error ends the stream
  }
}

}  // namespace

std::vector<std::string> environment_with_path(const std::string& path) {
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "PATH=", 5) != 0) out.emplace_back(*entry);
  }
  out.push_back("PATH=" + path);
  return out;
}

Result<ProcessOutput> SpawnProcessRunner::run(const ProcessRequest& request) {
  if (request.argv.empty()) return fail("empty argument list");

  std::array<int, 2> out_pipe{-1, -1};
  std::array<int, 2> err_pipe{-1, -1};
  if (::pipe2(out_pipe.data(), O_CLOEXEC) != 0) return fail(error_text(errno));
  Fd out_read(out_pipe[0]);
  Fd out_write(out_pipe[1]);
  if (::pipe2(err_pipe.data(), O_CLOEXEC) != 0) return fail(error_text(errno));
  Fd err_read(err_pipe[0]);
  Fd err_write(err_pipe[1]);

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&setup.actions, err_write.get(), 2);

  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&setup.attr, &no_signals);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> args = request.argv;
  std::vector<char*> argv = pointers(args);
  std::vector<std::string> env_texts;
  std::vector<char*> envp;
  char** env = environ;
  if (request.path_override) {
    env_texts = environment_with_path(*request.path_override);
    envp = pointers(env_texts);
    env = envp.data();
  }

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, argv[0], &setup.actions, &setup.attr, argv.data(), env);
  if (rc != 0) return fail(error_text(rc));
  out_write.reset();
  err_write.reset();

  ProcessOutput output;
  const auto deadline = request.time_limit ? Clock::now() + *request.time_limit : Clock::time_point::max();
  auto remaining_ms = [&]() -> int {
    if (!request.time_limit) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
  };
  auto kill_group = [&]() {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    output.timed_out = true;
  };

  bool out_open = true;
  bool err_open = true;
  while ((out_open || err_open) && !output.timed_out) {
    std::array<pollfd, 2> fds{{{out_open ? out_read.get() : -1, POLLIN, 0},
                               {err_open ? err_read.get() : -1, POLLIN, 0}}};
    int ready = ::poll(fds.data(), fds.size(), remaining_ms());
    if (ready < 0) {
      if (errno == EINTR) continue;
      kill_group();
      break;
    }
    if (ready == 0) {
      if (request.time_limit && Clock::now() >= deadline) kill_group();
      continue;
    }
    if (out_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) out_open = drain(out_read.get(), output.out);
    if (err_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) err_open = drain(err_read.get(), output.err);
  }

  // Both outputs are closed (or the child was killed). Wait for it, still
  // within the limit: a child may close its outputs and keep running.
  int status = 0;
  auto pause = std::chrono::microseconds(50);
  while (true) {
    pid_t done = ::waitpid(pid, &status, request.time_limit && !output.timed_out ? WNOHANG : 0);
    if (done == pid) break;
    if (done < 0) {
      if (errno == EINTR) continue;
      return output;  // already reaped elsewhere; nothing more to learn
    }
    if (Clock::now() >= deadline) {
      kill_group();
      continue;
    }
    // Usually the child is just about to end; back off up to 10 ms.
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(10'000));
  }
  if (WIFEXITED(status)) output.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) output.signal = WTERMSIG(status);
  return output;
}

}  // namespace velmar::platform
