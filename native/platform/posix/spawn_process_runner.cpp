// Child processes, each started and ended by a helper process of its own.
//
// run() forks a helper: a copy of this process that never calls exec and,
// from the fork on, makes only system calls that are safe there (no
// allocation, no lock, no library state). The helper leads a new process
// group, blocks every signal it can (a stray SIGTERM from what it runs does
// not stop its clean-up) and becomes the child subreaper of everything below
// it (PR_SET_CHILD_SUBREAPER): a process whose parent ends is re-parented to
// the helper, not to init, whatever session or process group it moved to and
// whether or not it still holds the outputs. The helper keeps no descriptor
// of ours but its pipes and starts the child with posix_spawn (a vfork-like
// clone, prepared before the fork): standard input /dev/null, two pipes for
// its outputs and no other descriptor, leading its own process group, with an
// empty signal mask and SIGPIPE at its default. When the exec fails, the
// helper reports posix_spawn's error, so run() fails with the system's text.
//
// The helper reports the child's exit status through a pipe, and here that
// pipe and both outputs are watched with poll. The run ends when the child
// has exited and its outputs were read for a short grace time more (or both
// were closed), or when the time limit hits. Either way this side then closes
// the control pipe, and the helper kills every process still below it: the
// child's process group while the child is not yet reaped, then each of its
// own children (/proc/thread-self/children) with SIGKILL, reaping them and
// looking again, so that what a killed process leaves is re-parented to it
// and found next, until none is left or kSweepLimit has passed. The helper
// then exits and is reaped here within kHelperLimit. When this process ends
// first, the control pipe closes with it and the helper cleans up the same
// way (a parent-death signal would end the helper before it could).
//
// What is beyond reach: a descendant that kills the helper itself, a process
// started by another service on the run's behalf (D-Bus activation, a
// systemd unit), and one running as another user that this user may not
// signal (a set-user-id program that changed its real user). Without /proc
// (or on a kernel without its children lists) only the child's process group
// is killed. The subreaper, /proc, signalfd and close_range are Linux's.

#include "native/platform/posix/spawn_process_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/support/error_text.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration,cppcoreguidelines-avoid-non-const-global-variables)

namespace velmar::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long the helper goes on killing and reaping what is left below it.
constexpr std::chrono::milliseconds kSweepLimit{3000};
// How long this side waits for the helper to end after the control pipe has
// closed (its sweep included), before it kills the helper.
constexpr std::chrono::milliseconds kHelperLimit{10'000};

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&&) = delete;
  Fd& operator=(Fd&&) = delete;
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
  SpawnSetup(SpawnSetup&&) = delete;
  SpawnSetup& operator=(SpawnSetup&&) = delete;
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

int milliseconds_until(Clock::time_point when) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

// What the helper reports, one record each: the child's wait status when it
// has been reaped, or the error number when it could not be started.
struct Report {
  std::int32_t kind = 0;
  std::int32_t value = 0;
};
constexpr std::int32_t kReportExited = 1;
constexpr std::int32_t kReportNotStarted = 2;

// ---------------------------------------------------------------------------
// The helper's side. Everything here runs after fork() in a copy of a process
// that has other threads (and may run under a sanitizer): direct system calls
// (and the few C library calls that are safe after fork), nothing allocated,
// no lock taken.

// The kernel's signal set is 64 bits here (_NSIG counts signal 0).
constexpr long kKernelSigsetBytes = _NSIG / 8;

long sys(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0) {
  return ::syscall(number, a, b, c, d, e);
}

template <class T>
long address(T* pointer) {
  return static_cast<long>(reinterpret_cast<std::intptr_t>(pointer));  // NOLINT(*-reinterpret-cast)
}

long sys_retry(long number, long a = 0, long b = 0, long c = 0, long d = 0) {
  long rc = 0;
  do {
    rc = sys(number, a, b, c, d);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

[[noreturn]] void exit_now(int code) {
  sys(SYS_exit_group, code);
  ::_exit(code);
}

void send_report(int fd, std::int32_t kind, std::int32_t value) {
  const Report report{kind, value};
  sys_retry(SYS_write, fd, address(&report), sizeof report);
}

long monotonic_ms() {
  timespec now{};
  sys(SYS_clock_gettime, CLOCK_MONOTONIC, address(&now));
  return now.tv_sec * 1000 + now.tv_nsec / 1'000'000;
}

// Closes descriptors first..last (inclusive).
void close_span(unsigned first, unsigned last) {
  if (first > last) return;
  if (sys(SYS_close_range, first, last, 0) == 0) return;
  // Without close_range (kernels before 5.9): one at a time, up to the
  // descriptor limit (and never past the kernel's largest).
  rlimit limit{};
  sys(SYS_prlimit64, 0, RLIMIT_NOFILE, 0, address(&limit));
  const auto end = std::min<rlim_t>({last, limit.rlim_cur > 0 ? limit.rlim_cur - 1 : 0, rlim_t{1} << 20});
  for (rlim_t fd = first; fd <= end; ++fd) sys(SYS_close, static_cast<long>(fd));
}

// Closes every descriptor from 3 on except those in `keep`.
template <std::size_t N>
void close_all_but(std::array<int, N> keep) {
  std::sort(keep.begin(), keep.end());
  unsigned next = 3;
  for (const int fd : keep) {
    if (fd < static_cast<int>(next)) continue;
    if (static_cast<unsigned>(fd) > next) close_span(next, static_cast<unsigned>(fd) - 1);
    next = static_cast<unsigned>(fd) + 1;
  }
  close_span(next, ~0U);
}

void set_signal(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;  // NOLINT(cppcoreguidelines-pro-type-union-access)
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

// How the helper starts the child, all made before the fork.
struct HelperPlan {
  const posix_spawn_file_actions_t* actions = nullptr;
  const posix_spawnattr_t* attr = nullptr;
  char** argv = nullptr;
  char** envp = nullptr;
  int control = -1;  // read end: end of file when this side is done
  int status = -1;   // write end for the reports
  int out = -1;      // write ends of the output pipes
  int err = -1;
};

// Sends SIGKILL to each child the helper has; false when they cannot be
// listed.
bool kill_children() {
  const int list =
      static_cast<int>(sys(SYS_openat, AT_FDCWD, address("/proc/thread-self/children"), O_RDONLY | O_CLOEXEC));
  if (list < 0) return false;
  std::array<char, 4096> buffer{};
  long pid = 0;
  while (true) {
    const long n = sys_retry(SYS_read, list, address(buffer.data()), buffer.size());
    if (n <= 0) break;
    for (const char c : std::string_view(buffer.data(), static_cast<std::size_t>(n))) {
      if (c >= '0' && c <= '9') {
        pid = pid * 10 + (c - '0');
      } else {
        if (pid > 0) sys(SYS_kill, pid, SIGKILL);
        pid = 0;
      }
    }
  }
  if (pid > 0) sys(SYS_kill, pid, SIGKILL);
  sys(SYS_close, list);
  return true;
}

// Reaps every process below the helper that has ended, reporting the child's
// status. Returns whether any child of the helper is still there.
bool reap(int status, long child, bool& child_reaped) {
  while (true) {
    int wait_status = 0;
    const long done = sys(SYS_wait4, -1, address(&wait_status), WNOHANG, 0);
    if (done > 0) {
      if (done == child) {
        child_reaped = true;
        send_report(status, kReportExited, wait_status);
      }
      continue;
    }
    return done == 0;  // 0: some still run; -1 (ECHILD): none is left
  }
}

// Waits until a child of the helper ends (a SIGCHLD on `signals`) or the
// control pipe is done, at most `wait_ms` (-1: no limit). True when the
// control pipe is done.
bool wait_for_change(int control, int signals, long wait_ms) {
  std::array<pollfd, 2> fds{{{control, POLLIN, 0}, {signals, POLLIN, 0}}};
  timespec limit{wait_ms / 1000, (wait_ms % 1000) * 1'000'000};
  sys_retry(SYS_ppoll, address(fds.data()), fds.size(), wait_ms < 0 ? 0 : address(&limit), 0);
  std::array<signalfd_siginfo, 8> pending{};
  while (sys(SYS_read, signals, address(pending.data()), sizeof pending) > 0) {
  }
  return control >= 0 && fds[0].revents != 0;
}

// Kills and reaps everything still below the helper: the child's group while
// the child's id is still held (not yet reaped), then each child the helper
// has, again and again as orphans are re-parented to it, until none is left
// or the sweep's time is up.
void sweep(int status, int signals, long child, bool& child_reaped) {
  if (!child_reaped) sys(SYS_kill, -child, SIGKILL);
  const long end = monotonic_ms() + kSweepLimit.count();
  while (reap(status, child, child_reaped)) {
    const long left = end - monotonic_ms();
    if (left <= 0 || !kill_children()) return;
    wait_for_change(-1, signals, std::min(left, 100L));
  }
}

[[noreturn]] void run_helper(const HelperPlan& plan) {
  // No signal stops the helper but SIGKILL; the child gets an empty mask.
  sigset_t all;
  sigfillset(&all);
  sys(SYS_rt_sigprocmask, SIG_SETMASK, address(&all), 0, kKernelSigsetBytes);
  // Children are reaped here, whatever this process had chosen for SIGCHLD.
  set_signal(SIGCHLD, SIG_DFL);
  sys(SYS_setpgid, 0, 0);
  sys(SYS_prctl, PR_SET_CHILD_SUBREAPER, 1);
  // Of this process's descriptors the helper keeps only its pipes.
  close_all_but(std::array<int, 4>{plan.control, plan.status, plan.out, plan.err});

  sigset_t child_signal;
  sigemptyset(&child_signal);
  sigaddset(&child_signal, SIGCHLD);
  const int signals =
      static_cast<int>(sys(SYS_signalfd4, -1, address(&child_signal), kKernelSigsetBytes, SFD_CLOEXEC | SFD_NONBLOCK));
  if (signals < 0) {
    send_report(plan.status, kReportNotStarted, errno);
    exit_now(1);
  }

  // The C library's posix_spawn starts the child from a vfork-like clone (no
  // copy of this address space) and takes no lock; an exec that fails is
  // its answer.
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, plan.argv[0], plan.actions, plan.attr, plan.argv, plan.envp);
  // The helper lets go of the outputs: only the child and what it starts
  // hold them now.
  sys(SYS_close, plan.out);
  sys(SYS_close, plan.err);
  if (spawned != 0) {
    send_report(plan.status, kReportNotStarted, spawned);
    exit_now(0);
  }

  // Until this side is done: reap whatever ends (the child's status is
  // reported at once), without a limit; the run's own limits are kept there.
  bool child_reaped = false;
  do {
    reap(plan.status, child, child_reaped);
  } while (!wait_for_change(plan.control, signals, -1));
  sweep(plan.status, signals, child, child_reaped);
  exit_now(0);
}

// ---------------------------------------------------------------------------
// This side.

// What the helper has said so far.
struct HelperState {
  pid_t pid = -1;
  std::optional<int> wait_status;
  std::optional<int> not_started;
  bool gone = false;  // its report pipe has closed
  std::array<char, sizeof(Report)> partial{};
  std::size_t partial_size = 0;

  [[nodiscard]] bool child_ended() const { return wait_status || not_started || gone; }

  // Reads what is available on the report pipe.
  void read_reports(int fd) {
    ssize_t n = 0;
    do {
      n = ::read(fd, partial.data() + partial_size, partial.size() - partial_size);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      gone = n == 0 || errno != EAGAIN;
      return;
    }
    partial_size += static_cast<std::size_t>(n);
    if (partial_size < partial.size()) return;
    partial_size = 0;
    Report report;
    std::memcpy(&report, partial.data(), sizeof report);
    if (report.kind == kReportExited) wait_status = report.value;
    if (report.kind == kReportNotStarted) not_started = report.value;
  }
};

// After the control pipe has closed: reads the helper's last reports until it
// ends, at most kHelperLimit (then it is killed), and reaps it. Returns its
// own wait status.
int finish_helper(HelperState& helper, int reports) {
  const auto end = Clock::now() + kHelperLimit;
  while (!helper.gone) {
    pollfd watch{reports, POLLIN, 0};
    const int wait_ms = milliseconds_until(end);
    const int ready = ::poll(&watch, 1, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    helper.read_reports(reports);
  }
  if (!helper.gone) ::kill(helper.pid, SIGKILL);
  int status = 0;
  while (::waitpid(helper.pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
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
  std::array<int, 2> report_pipe{-1, -1};
  std::array<int, 2> control_pipe{-1, -1};
  if (::pipe2(out_pipe.data(), O_CLOEXEC) != 0) return fail(error_text(errno));
  Fd out_read(out_pipe[0]);
  Fd out_write(out_pipe[1]);
  if (::pipe2(err_pipe.data(), O_CLOEXEC) != 0) return fail(error_text(errno));
  Fd err_read(err_pipe[0]);
  Fd err_write(err_pipe[1]);
  if (::pipe2(report_pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) return fail(error_text(errno));
  Fd report_read(report_pipe[0]);
  Fd report_write(report_pipe[1]);
  if (::pipe2(control_pipe.data(), O_CLOEXEC) != 0) return fail(error_text(errno));
  Fd control_read(control_pipe[0]);
  Fd control_write(control_pipe[1]);

  // Everything the helper needs is made before the fork.
  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&setup.actions, err_write.get(), 2);
  // Descriptors without close-on-exec (a library's socket, say) do not
  // reach the child either.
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
  const HelperPlan plan{&setup.actions,     &setup.attr,        argv.data(),     env,
                        control_read.get(), report_write.get(), out_write.get(), err_write.get()};

  HelperState helper;
  helper.pid = ::fork();
  if (helper.pid < 0) return fail(error_text(errno));
  if (helper.pid == 0) run_helper(plan);
  out_write.reset();
  err_write.reset();
  report_write.reset();
  control_read.reset();

  ProcessOutput output;
  Capture out_capture(request.keep_head, request.keep_tail);
  Capture err_capture(request.keep_head, request.keep_tail);
  const auto deadline = request.time_limit ? Clock::now() + *request.time_limit : Clock::time_point::max();
  // After the time limit: how long the helper has to report the child killed.
  Clock::time_point helper_end = Clock::time_point::max();
  Clock::time_point grace_end;
  bool out_open = true;
  bool err_open = true;

  while (!helper.not_started) {
    const auto now = Clock::now();
    if (helper.child_ended()) {
      if ((!out_open && !err_open) || now >= grace_end) break;
    } else if (output.timed_out) {
      if (now >= helper_end) break;
    } else if (now >= deadline) {
      // The helper kills the child and all it started, and reports.
      control_write.reset();
      output.timed_out = true;
      helper_end = now + kHelperLimit;
    }

    int wait_ms = -1;
    if (helper.child_ended()) {
      wait_ms = milliseconds_until(grace_end);
    } else if (output.timed_out) {
      wait_ms = milliseconds_until(helper_end);
    } else if (request.time_limit) {
      wait_ms = milliseconds_until(deadline);
    }
    std::array<pollfd, 3> fds{{{out_open ? out_read.get() : -1, POLLIN, 0},
                               {err_open ? err_read.get() : -1, POLLIN, 0},
                               {helper.child_ended() ? -1 : report_read.get(), POLLIN, 0}}};
    int ready = ::poll(fds.data(), fds.size(), wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      // Nothing can be watched any more: end the run now.
      output.timed_out = !helper.child_ended();
      break;
    }
    if (out_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) out_open = drain(out_read.get(), out_capture);
    if (err_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) err_open = drain(err_read.get(), err_capture);
    if ((fds[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      helper.read_reports(report_read.get());
      if (helper.child_ended()) grace_end = Clock::now() + request.output_grace;
    }
  }

  // The run is over: the helper ends whatever is left below it.
  control_write.reset();
  out_read.reset();
  err_read.reset();
  const int helper_status = finish_helper(helper, report_read.get());
  if (helper.not_started) return fail(error_text(*helper.not_started));

  output.out = out_capture.finish(output.out_dropped);
  output.err = err_capture.finish(output.err_dropped);
  // Without a report (the helper was killed) its own end stands for the
  // child's.
  const int status = helper.wait_status ? *helper.wait_status : helper_status;
  if (WIFEXITED(status)) output.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) output.signal = WTERMSIG(status);
  return output;
}

}  // namespace velmar::platform
