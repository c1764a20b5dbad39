#pragma once
// The asynchronous runtime: a pool for tasks and a pool for blocking work
// (child processes, the folder chooser, the file system and the keychain),
// and one serial lane on the blocking pool whose jobs run one at a time in
// the order they were handed in. Every job is counted so a host can wait
// until all work has ended (the console does at end of input).

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

#include <asio/strand.hpp>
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
  // Runs `job` on the pool for blocking work after every job handed to this
  // lane before it has ended: never two at once, always in this order.
  void spawn_serial(std::function<void()> job);
  // Blocks until no job is queued or running. A job that spawns another before
  // it ends keeps the runtime busy.
  void wait_idle();

 private:
  template <class Executor>
  void post(Executor& executor, std::function<void()> job);
  void finished();

  asio::thread_pool tasks_;
  asio::thread_pool blocking_;
  asio::strand<asio::thread_pool::executor_type> serial_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
};

}  // namespace velmar::commands
