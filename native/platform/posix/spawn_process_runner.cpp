// Child processes, each started and ended by a helper process of its own.
//
// run() makes the helper with clone(CLONE_VM): a process that shares this
// process's memory, so nothing is copied however large the app is (a fork
// would copy its page tables for every child), and that runs only the code
// below, making its system calls directly. The helper leads a new process
// group, has every signal blocked (a stray SIGTERM from what it runs does not
// stop its clean-up) and becomes the child subreaper of everything below it
// (PR_SET_CHILD_SUBREAPER): a process whose parent ends is re-parented to the
// helper, not to init, whatever session or process group it moved to and
// whether or not it still holds the outputs. The helper keeps no descriptor
// of ours but its pipes (in its own copy of the descriptor table) and starts
// the child as a vfork of itself on a stack of its own: standard input
// /dev/null, two pipes for its outputs and no other descriptor, leading its
// own process group, with an empty signal mask and SIGPIPE at its default.
// When the exec fails, the helper reports its error, so run() fails with the
// system's text.
//
// The helper reports the child's exit status through a pipe, and here that
// pipe and both outputs are watched with poll. The run ends when the child
// has exited and its outputs were read for a short grace time more (or both
// were closed), or when the time limit hits. When the child has left nothing
// behind the helper ends at once; otherwise this side closes the control
// pipe, and the helper kills every process still below it: the child's
// process group while the child is not yet reaped, then each of its own
// children (/proc/thread-self/children) with SIGKILL, reaping them and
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
// is killed. The subreaper, /proc, signalfd, close_range and the system call
// conventions are Linux's (x86-64 and AArch64).

#include "native/platform/posix/spawn_process_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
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
// The helper's side. The helper is a clone of this process that shares its
// memory (CLONE_VM: nothing is copied, which is what makes a run cheap in a
// large process) and runs beside this process's threads, with the calling
// thread's thread-local storage. So everything here makes its system calls
// directly, never through the C library (whose wrappers set errno: another
// thread's), reads only the plan and writes only its own stack, takes no lock,
// allocates nothing and is built without the sanitizers' instrumentation.

// NOLINTNEXTLINE(cppcoreguidelines-macro-usage)
#define VELMAR_HELPER_CODE __attribute__((no_sanitize("address", "undefined"), noinline))

// The kernel's signal set: 64 bits (_NSIG counts signal 0).
using KernelSigset = unsigned long;
constexpr long kKernelSigsetBytes = sizeof(KernelSigset);
constexpr KernelSigset signal_bit(int signal) { return KernelSigset{1} << static_cast<unsigned>(signal - 1); }

// A system call; the result, or minus the error number.
VELMAR_HELPER_CODE long sys(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0) {
  long result = 0;
#if defined(__x86_64__)
  register long r10 asm("r10") = d;
  register long r8 asm("r8") = e;
  asm volatile("syscall"
               : "=a"(result)
               : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
               : "rcx", "r11", "memory");
#elif defined(__aarch64__)
  register long x8 asm("x8") = number;
  register long x0 asm("x0") = a;
  register long x1 asm("x1") = b;
  register long x2 asm("x2") = c;
  register long x3 asm("x3") = d;
  register long x4 asm("x4") = e;
  asm volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4) : "memory");
  result = x0;
#else
#error "the process helper makes its system calls directly: add this architecture's convention"
#endif
  return result;
}

template <class T>
long address(T* pointer) {
  return static_cast<long>(reinterpret_cast<std::intptr_t>(pointer));  // NOLINT(*-reinterpret-cast)
}

VELMAR_HELPER_CODE long sys_retry(long number, long a = 0, long b = 0, long c = 0, long d = 0) {
  long rc = 0;
  do {
    rc = sys(number, a, b, c, d);
  } while (rc == -EINTR);
  return rc;
}

[[noreturn]] VELMAR_HELPER_CODE void exit_now(int code) {
  while (true) sys(SYS_exit, code);
}

VELMAR_HELPER_CODE void send_report(int fd, std::int32_t kind, std::int32_t value) {
  const Report report{kind, value};
  sys_retry(SYS_write, fd, address(&report), sizeof report);
}

VELMAR_HELPER_CODE long monotonic_ms() {
  timespec now{};
  sys(SYS_clock_gettime, CLOCK_MONOTONIC, address(&now));
  return now.tv_sec * 1000 + now.tv_nsec / 1'000'000;
}

// Closes descriptors first..last (inclusive).
VELMAR_HELPER_CODE void close_span(unsigned first, unsigned last) {
  if (first > last) return;
  if (sys(SYS_close_range, first, last, 0) == 0) return;
  // Without close_range (kernels before 5.9): one at a time, up to the
  // descriptor limit (and never past the kernel's largest).
  rlimit limit{};
  sys(SYS_prlimit64, 0, RLIMIT_NOFILE, 0, address(&limit));
  rlim_t end = limit.rlim_cur > 0 ? limit.rlim_cur - 1 : 0;
  if (end > last) end = last;
  if (end > (rlim_t{1} << 20)) end = rlim_t{1} << 20;
  for (rlim_t fd = first; fd <= end; ++fd) sys(SYS_close, static_cast<long>(fd));
}

// Closes every descriptor from `first` on except the `count` in `keep`
// (sorted).
VELMAR_HELPER_CODE void close_all_but(unsigned first, const int* keep, int count) {
  unsigned next = first;
  for (int i = 0; i < count; ++i) {
    const int fd = keep[i];
    if (fd < static_cast<int>(next)) continue;
    if (static_cast<unsigned>(fd) > next) close_span(next, static_cast<unsigned>(fd) - 1);
    next = static_cast<unsigned>(fd) + 1;
  }
  close_span(next, ~0U);
}

// The kernel's own sigaction record (what rt_sigaction takes).
struct KernelSigaction {
  void (*handler)(int) = nullptr;
  unsigned long flags = 0;
  void (*restorer)() = nullptr;
  KernelSigset mask = 0;
};

VELMAR_HELPER_CODE void set_default_action(int signal) {
  KernelSigaction action{};
  action.handler = SIG_DFL;  // NOLINT(cppcoreguidelines-pro-type-cstyle-cast)
  sys(SYS_rt_sigaction, signal, address(&action), 0, kKernelSigsetBytes);
}

// How the helper starts the child, all made before the clone; the helper and
// the child read it in place.
struct HelperPlan {
  char** argv = nullptr;
  char** envp = nullptr;
  int control = -1;  // read end: end of file when this side is done
  int status = -1;   // write end for the reports
  int out = -1;      // write ends of the output pipes
  int err = -1;
  void* child_stack = nullptr;  // the top of the stack the child starts on
  // The child's exec error, which the child writes before it ends (the
  // helper waits for it: the child is a vfork).
  volatile int exec_error = 0;
};

// Puts `from` on descriptor `to` (the child only).
VELMAR_HELPER_CODE long move_to(int from, int to) {
  if (from == to) return sys(SYS_fcntl, to, F_SETFD, 0);  // keep it open across the exec
  return sys(SYS_dup3, from, to, 0);
}

// The child, from the helper's vfork to its exec: standard input /dev/null,
// the outputs on their pipes, no other descriptor, a process group of its
// own, no blocked signal and SIGPIPE at its default. An exec that fails
// leaves its error in the plan.
VELMAR_HELPER_CODE int start_child(void* data) {
  auto& plan = *static_cast<HelperPlan*>(data);
  set_default_action(SIGPIPE);
  sys(SYS_setpgid, 0, 0);
  long rc = sys(SYS_openat, AT_FDCWD, address("/dev/null"), O_RDONLY | O_CLOEXEC);
  if (rc >= 0) rc = move_to(static_cast<int>(rc), 0);
  if (rc >= 0) rc = move_to(plan.out, 1);
  if (rc >= 0) rc = move_to(plan.err, 2);
  if (rc < 0) {
    plan.exec_error = static_cast<int>(-rc);
    exit_now(127);
  }
  close_span(3, ~0U);
  const KernelSigset none = 0;
  sys(SYS_rt_sigprocmask, SIG_SETMASK, address(&none), 0, kKernelSigsetBytes);
  rc = sys(SYS_execve, address(plan.argv[0]), address(plan.argv), address(plan.envp));
  plan.exec_error = static_cast<int>(-rc);
  exit_now(127);
}

// Sends SIGKILL to each child the helper has; false when they cannot be
// listed.
VELMAR_HELPER_CODE bool kill_children() {
  const long list = sys(SYS_openat, AT_FDCWD, address("/proc/thread-self/children"), O_RDONLY | O_CLOEXEC);
  if (list < 0) return false;
  char buffer[4096];
  long pid = 0;
  while (true) {
    const long n = sys_retry(SYS_read, list, address(buffer), sizeof buffer);
    if (n <= 0) break;
    for (const char* at = buffer; at < buffer + n; ++at) {
      const char c = *at;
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
VELMAR_HELPER_CODE bool reap(int status, long child, bool& child_reaped) {
  while (true) {
    int wait_status = 0;
    const long done = sys(SYS_wait4, -1, address(&wait_status), WNOHANG | __WALL, 0);
    if (done > 0) {
      if (done == child) {
        child_reaped = true;
        send_report(status, kReportExited, wait_status);
      }
      continue;
    }
    if (done == -EINTR) continue;
    return done == 0;  // 0: some still run; -ECHILD: none is left
  }
}

// Waits until a child of the helper ends (a SIGCHLD on `signals`) or the
// control pipe is done, at most `wait_ms` (-1: no limit). True when the
// control pipe is done.
VELMAR_HELPER_CODE bool wait_for_change(int control, int signals, long wait_ms) {
  pollfd fds[2] = {{control, POLLIN, 0}, {signals, POLLIN, 0}};
  timespec limit{wait_ms / 1000, (wait_ms % 1000) * 1'000'000};
  sys_retry(SYS_ppoll, address(fds), 2, wait_ms < 0 ? 0 : address(&limit), 0);
  signalfd_siginfo pending[8];
  while (sys(SYS_read, signals, address(pending), sizeof pending) > 0) {
  }
  return control >= 0 && fds[0].revents != 0;
}

// Kills and reaps everything still below the helper: the child's group while
// the child's id is still held (not yet reaped), then each child the helper
// has, again and again as orphans are re-parented to it, until none is left
// or the sweep's time is up.
VELMAR_HELPER_CODE void sweep(int status, int signals, long child, bool& child_reaped) {
  if (!child_reaped) sys(SYS_kill, -child, SIGKILL);
  const long end = monotonic_ms() + kSweepLimit.count();
  while (reap(status, child, child_reaped)) {
    const long left = end - monotonic_ms();
    if (left <= 0 || !kill_children()) return;
    wait_for_change(-1, signals, left < 100 ? left : 100);
  }
}

VELMAR_HELPER_CODE int run_helper(void* data) {
  const auto& plan = *static_cast<const HelperPlan*>(data);
  // Every signal is blocked already (the clone was made with all blocked):
  // none stops the helper but SIGKILL. Children are reaped here, whatever
  // this process had chosen for SIGCHLD (the helper has a copy of its
  // signal actions, not the actions themselves).
  set_default_action(SIGCHLD);
  sys(SYS_setpgid, 0, 0);
  sys(SYS_prctl, PR_SET_CHILD_SUBREAPER, 1);
  // Of this process's descriptors the helper keeps only its pipes (in a copy
  // of the descriptor table: this process's stay open).
  int keep[4] = {plan.control, plan.status, plan.out, plan.err};
  for (int* at = keep + 1; at < keep + 4; ++at) {
    for (int* low = at; low > keep && *(low - 1) > *low; --low) {
      const int swap = *low;
      *low = *(low - 1);
      *(low - 1) = swap;
    }
  }
  close_all_but(3, keep, 4);

  const KernelSigset child_signal = signal_bit(SIGCHLD);
  const long signals = sys(SYS_signalfd4, -1, address(&child_signal), kKernelSigsetBytes, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signals < 0) {
    send_report(plan.status, kReportNotStarted, static_cast<std::int32_t>(-signals));
    exit_now(1);
  }

  // The child starts as a vfork of the helper (the helper waits until it has
  // made its exec) on a stack of its own.
  auto& shared = const_cast<HelperPlan&>(plan);  // NOLINT(cppcoreguidelines-pro-type-const-cast)
  const long child = ::clone(start_child, plan.child_stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &shared);
  // The helper lets go of the outputs: only the child and what it starts
  // hold them now.
  sys(SYS_close, plan.out);
  sys(SYS_close, plan.err);
  if (child < 0) {
    send_report(plan.status, kReportNotStarted, EAGAIN);
    exit_now(0);
  }
  if (plan.exec_error != 0) {
    int ignored = 0;
    sys(SYS_wait4, child, address(&ignored), __WALL, 0);
    send_report(plan.status, kReportNotStarted, plan.exec_error);
    exit_now(0);
  }

  // Until this side is done: reap whatever ends (the child's status is
  // reported at once), without a limit; the run's own limits are kept there.
  bool child_reaped = false;
  do {
    const bool still_below = reap(plan.status, child, child_reaped);
    // The child is gone and left nothing: nothing can be re-parented to the
    // helper any more, so there is nothing left to end (and the run ends
    // without waiting for the helper).
    if (child_reaped && !still_below) exit_now(0);
  } while (!wait_for_change(plan.control, static_cast<int>(signals), -1));
  sweep(plan.status, static_cast<int>(signals), child, child_reaped);
  exit_now(0);
}

#undef VELMAR_HELPER_CODE

// The helper's stacks (its own, and the child's until its exec) in one
// mapping, with a guard page below each; unmapped once the helper has ended.
class HelperStacks {
 public:
  static constexpr std::size_t kPage = 4096;
  static constexpr std::size_t kChildStack = std::size_t{32} * 1024;
  static constexpr std::size_t kHelperStack = std::size_t{64} * 1024;
  static constexpr std::size_t kSize = kPage + kChildStack + kPage + kHelperStack;

  HelperStacks() {
    void* made = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (made == MAP_FAILED) return;
    base_ = static_cast<char*>(made);
    ::mprotect(base_, kPage, PROT_NONE);
    ::mprotect(base_ + kPage + kChildStack, kPage, PROT_NONE);
  }
  HelperStacks(const HelperStacks&) = delete;
  HelperStacks& operator=(const HelperStacks&) = delete;
  HelperStacks(HelperStacks&&) = delete;
  HelperStacks& operator=(HelperStacks&&) = delete;
  // A helper that may still run keeps its stacks: they are left mapped.
  ~HelperStacks() {
    if (base_ != nullptr && !in_use_) ::munmap(base_, kSize);
  }
  [[nodiscard]] bool made() const { return base_ != nullptr; }
  // From the clone until the helper has been reaped.
  void in_use() { in_use_ = true; }
  void released() { in_use_ = false; }
  [[nodiscard]] void* child_top() const { return base_ + kPage + kChildStack; }
  [[nodiscard]] void* helper_top() const { return base_ + kSize; }

 private:
  char* base_ = nullptr;
  bool in_use_ = false;
};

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

  // Everything the helper and the child need is made before the clone.
  HelperStacks stacks;
  if (!stacks.made()) return fail(error_text(errno));
  HelperPlan plan;
  plan.argv = argv.data();
  plan.envp = env;
  plan.control = control_read.get();
  plan.status = report_write.get();
  plan.out = out_write.get();
  plan.err = err_write.get();
  plan.child_stack = stacks.child_top();

  // The helper starts with every signal blocked: no handler of this process
  // may run on its stack.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  HelperState helper;
  helper.pid = ::clone(run_helper, stacks.helper_top(), CLONE_VM | SIGCHLD, &plan);
  const int clone_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (helper.pid < 0) return fail(error_text(clone_error));
  stacks.in_use();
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
  stacks.released();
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
