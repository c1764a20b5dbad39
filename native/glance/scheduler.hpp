#pragma once
// Waiting for later: the refresh's timer. Everything the glance waits for
// goes through a Scheduler, so tests run the clock by hand.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace velmar::glance {

class Scheduler {
 public:
  using Job = std::function<void()>;
  using Ticket = std::uint64_t;

  virtual ~Scheduler() = default;
  Scheduler() = default;
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;
  Scheduler(Scheduler&&) = delete;
  Scheduler& operator=(Scheduler&&) = delete;

  // Runs `job` once, `delay` from now, on the scheduler's own thread (never
  // inside this call); the job should only hand work on. The ticket cancels
  // it.
  virtual Ticket after(std::chrono::milliseconds delay, Job job) = 0;
  // The job of `ticket` will not run (if it has not started yet).
  virtual void cancel(Ticket ticket) = 0;
};

// The scheduler of the app: one thread that sleeps until the next job is
// due (no other wake-ups), started with the first job. Jobs still waiting at
// the end are dropped.
class TimerScheduler final : public Scheduler {
 public:
  TimerScheduler() = default;
  ~TimerScheduler() override;
  TimerScheduler(const TimerScheduler&) = delete;
  TimerScheduler& operator=(const TimerScheduler&) = delete;
  TimerScheduler(TimerScheduler&&) = delete;
  TimerScheduler& operator=(TimerScheduler&&) = delete;

  Ticket after(std::chrono::milliseconds delay, Job job) override;
  void cancel(Ticket ticket) override;

 private:
  struct Entry {
    std::chrono::steady_clock::time_point due;
    Job job;
  };
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<Ticket, Entry> jobs_;
  Ticket next_ = 1;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace velmar::glance
