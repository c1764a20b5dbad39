/*
 * Runs delayed jobs on one thread. after and cancel change the job map under the mutex and wake
 * run, which looks for the earliest entry afresh after each wait, as the map may have changed
 * meanwhile. The destructor drops waiting jobs, then joins, so a job already running is finished
 * first.
 */
#include "native/glance/scheduler.hpp"

#include <utility>

namespace velmar::glance {

TimerScheduler::~TimerScheduler() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
    jobs_.clear();
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

Scheduler::Ticket TimerScheduler::after(std::chrono::milliseconds delay, Job job) {
  std::lock_guard lock(mutex_);
  const Ticket ticket = next_++;
  if (ending_) return ticket;
  jobs_.emplace(ticket, Entry{std::chrono::steady_clock::now() + delay, std::move(job)});
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  changed_.notify_all();
  return ticket;
}

void TimerScheduler::cancel(Ticket ticket) {
  std::lock_guard lock(mutex_);
  jobs_.erase(ticket);
  changed_.notify_all();
}

void TimerScheduler::run() {
  std::unique_lock lock(mutex_);
  while (!ending_) {
    if (jobs_.empty()) {
      changed_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
      continue;
    }
    auto next = jobs_.begin();
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
      // Strictly earlier, so of two jobs due together the lower ticket goes first.
      if (it->second.due < next->second.due) next = it;
    }
    const auto due = next->second.due;
    if (std::chrono::steady_clock::now() < due) {
      // Woken early only by a change of the jobs (or the end).
      changed_.wait_until(lock, due);
      continue;
    }
    Job job = std::move(next->second.job);
    jobs_.erase(next);
    // Unlocked so the job may itself call after or cancel; its entry is already gone, so it cannot
    // start twice.
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace velmar::glance
