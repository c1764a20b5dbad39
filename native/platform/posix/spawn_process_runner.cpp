// Child processes through posix_spawn. The child gets /dev/null as standard
// input, two pipes for its outputs and no other descriptor; it leads its own
// process group so a time-out can end it together with anything it started.
//
// The outputs and the child's exit (a pidfd) are watched together with poll.
// The run ends when the child itself has exited: the outputs are then read
// for a short grace time and closed. A process the child left behind that
// still holds them is part of the abandoned run and is killed with the rest
// of the group; one that let go of them (a daemon) is left alone.

#include "native/platform/posix/spawn_process_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "native/support/error_text.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace velmar::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Without a pidfd (an old kernel) the child's exit is checked this often.
constexpr int kExitCheckMs = 10;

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

// One output as it is kept: the first `head_limit` bytes, and of the rest
// only the last `tail_limit` (the buffer may grow to twice that before its
// front is dropped, so trimming stays cheap).
class Capture {
 public:
  Capture(std::size_t head_limit, std::size_t tail_limit) : head_limit_(head_limit), tail_limit_(tail_limit) {}

  void add(const char* data, std::size_t size) {
    const std::size_t to_head = std::min(size, head_limit_ - head_.size());
    head_.append(data, to_head);
    data += to_head;
    size -= to_head;
    if (size == 0) return;
    after_head_ += size;
    if (size >= tail_limit_) {
      tail_.assign(data + (size - tail_limit_), tail_limit_);
      return;
    }
    tail_.append(data, size);
    if (tail_.size() > 2 * tail_limit_) tail_.erase(0, tail_.size() - tail_limit_);
  }

  // The kept text; `dropped` receives the number of bytes left out.
  std::string finish(std::size_t& dropped) {
    if (tail_.size() > tail_limit_) tail_.erase(0, tail_.size() - tail_limit_);
    dropped = after_head_ - tail_.size();
    if (dropped == 0) return head_ + tail_;
    // The tail starts inside a line: keep it from its first whole line on,
    // after a line feed that ends whatever line the head stops in.
    if (std::size_t feed = tail_.find('\n'); feed != std::string::npos) {
      dropped += feed + 1;
      tail_.erase(0, feed + 1);
    }
    return head_ + "\n" + tail_;
  }

 private:
  std::size_t head_limit_;
  std::size_t tail_limit_;
  std::string head_;
  std::string tail_;
  std::size_t after_head_ = 0;  // bytes that did not fit into the head
};

// Reads whatever is available on `fd` into `sink`; false at end of file.
bool drain(int fd, Capture& sink) {
  std::array<char, 65536> buffer{};
  while (true) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      sink.add(buffer.data(), static_cast<std::size_t>(n));
      return true;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN;  // any other error ends the stream
  }
}

// Whether the child has exited, without collecting it: until it is reaped its
// process id (and so its process group id) cannot be taken by another process.
bool has_exited(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno != EINTR) return true;  // not our child any more: nothing to wait for
  }
  return info.si_pid != 0;
}

// A descriptor that becomes readable when process `pid` exits, or -1 where
// the kernel has none. (Called directly: the C library's declaration of
// pidfd_open lacks C linkage in some versions.)
int open_exit_watch(pid_t pid) {
  const long fd = ::syscall(SYS_pidfd_open, pid, 0U);
  return fd < 0 ? -1 : static_cast<int>(fd);
}

int milliseconds_until(Clock::time_point when) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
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
  // Descriptors of ours without close-on-exec (a library's socket, say) do
  // not reach the child either.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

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

  // Readable once the child has exited; without it the exit is polled.
  Fd exit_watch(open_exit_watch(pid));

  ProcessOutput output;
  Capture out_capture(request.keep_head, request.keep_tail);
  Capture err_capture(request.keep_head, request.keep_tail);
  const auto deadline = request.time_limit ? Clock::now() + *request.time_limit : Clock::time_point::max();
  bool exited = false;
  Clock::time_point grace_end;
  bool out_open = true;
  bool err_open = true;

  while (true) {
    if (!exited && has_exited(pid)) {
      exited = true;
      grace_end = Clock::now() + request.output_grace;
    }
    if (exited && ((!out_open && !err_open) || Clock::now() >= grace_end)) break;
    if (!exited && !output.timed_out && Clock::now() >= deadline) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      output.timed_out = true;
    }

    int wait_ms = -1;
    if (exited) {
      wait_ms = milliseconds_until(grace_end);
    } else {
      if (request.time_limit && !output.timed_out) wait_ms = milliseconds_until(deadline);
      if (exit_watch.get() < 0) wait_ms = wait_ms < 0 ? kExitCheckMs : std::min(wait_ms, kExitCheckMs);
    }
    std::array<pollfd, 3> fds{{{out_open ? out_read.get() : -1, POLLIN, 0},
                               {err_open ? err_read.get() : -1, POLLIN, 0},
                               {exited ? -1 : exit_watch.get(), POLLIN, 0}}};
    int ready = ::poll(fds.data(), fds.size(), wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      // Nothing can be watched any more: end the run now.
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      output.timed_out = !exited;
      break;
    }
    if (out_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) out_open = drain(out_read.get(), out_capture);
    if (err_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) err_open = drain(err_read.get(), err_capture);
  }

  // Something the child started still holds its outputs: nobody will read
  // them any more, so it ends with the rest of the child's process group.
  if (out_open || err_open) ::kill(-pid, SIGKILL);
  out_read.reset();
  err_read.reset();
  output.out = out_capture.finish(output.out_dropped);
  output.err = err_capture.finish(output.err_dropped);

  int status = 0;
  while (true) {
    pid_t done = ::waitpid(pid, &status, 0);
    if (done == pid) break;
    if (done < 0 && errno == EINTR) continue;
    return output;  // already reaped elsewhere; nothing more to learn
  }
  if (WIFEXITED(status)) output.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) output.signal = WTERMSIG(status);
  return output;
}

}  // namespace velmar::platform
