#pragma once
// The asynchronous runtime: one bounded executor per kind of command, so a
// burst of one kind never holds up another.
//
// - tasks: gateway and keychain calls, which mostly wait on the network or
//   on D-Bus (kTaskThreads threads; the count of cores does not matter);
// - workers: blocking work such as child processes, the file system and the
//   folder chooser (kWorkerThreads threads);
// - the serial lane: one thread of its own whose jobs run one at a time in
//   the order they were handed in.
//
// Within a lane a job waits only for the jobs of that lane ahead of it when
// all of the lane's threads are busy. Every job is counted so a host can wait
// until all work has ended (the console does at end of input).

#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace velmar::commands {

class Runtime {
 public:
  // Up to this many gateway or keychain calls wait side by side; the next one
  // waits for one of them to end.
  static constexpr std::size_t kTaskThreads = 8;
  // Up to this many workers (each may wait on a child process for its time
  // limit, or on the user in the folder chooser) run side by side.
  static constexpr std::size_t kWorkerThreads = 16;

  Runtime() : Runtime(kTaskThreads, kWorkerThreads) {}
  Runtime(std::size_t task_threads, std::size_t worker_threads);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  Runtime(Runtime&&) = delete;
  Runtime& operator=(Runtime&&) = delete;

  // Runs `job` on the task pool.
  void spawn_task(std::function<void()> job);
  // Runs `job` on the worker pool.
  void spawn_worker(std::function<void()> job);
  // Runs `job` on the serial lane's own thread after every job handed to this
  // lane before it has ended: never two at once, always in this order.
  void spawn_serial(std::function<void()> job);
  // Blocks until no job is queued or running. A job that spawns another before
  // it ends keeps the runtime busy.
  void wait_idle();

 private:
  template <class Executor>
  void post(Executor& executor, std::function<void()> job);
  void finished();

  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
  asio::thread_pool tasks_;
  asio::thread_pool workers_;
  asio::thread_pool serial_thread_;
  asio::strand<asio::thread_pool::executor_type> serial_;
};

}  // namespace velmar::commands
