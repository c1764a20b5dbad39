#pragma once
// The asynchronous runtime: a pool for tasks and a pool for blocking work
// (child processes, the folder chooser). Every job is counted so a host can
// wait until all work has ended (the console does at end of input).

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

#include <asio/thread_pool.hpp>

namespace velmar::commands {

class Runtime {
 public:
  Runtime(std::size_t task_threads, std::size_t blocking_threads);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `job` on the task pool.
  void spawn(std::function<void()> job);
  // Runs `job` on the pool for blocking work.
  void spawn_blocking(std::function<void()> job);
  // Blocks until no job is queued or running. A job that spawns another before
  // it ends keeps the runtime busy.
  void wait_idle();

 private:
  void post(asio::thread_pool& pool, std::function<void()> job);
  void finished();

  asio::thread_pool tasks_;
  asio::thread_pool blocking_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
};

}  // namespace velmar::commands
