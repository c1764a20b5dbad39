#include "native/commands/runtime.hpp"

#include <asio/post.hpp>
#include <exception>
#include <iostream>

namespace velmar::commands {

// The serial lane is a strand on a pool of one thread: the thread keeps it
// apart from the workers, the strand states its order.
Runtime::Runtime(std::size_t task_threads, std::size_t worker_threads)
    : tasks_(task_threads),
      workers_(worker_threads),
      serial_thread_(1),
      serial_(asio::make_strand(serial_thread_.get_executor())) {}

Runtime::~Runtime() {
  tasks_.join();
  workers_.join();
  serial_thread_.join();
}

void Runtime::spawn_task(std::function<void()> job) { post(tasks_, std::move(job)); }

void Runtime::spawn_worker(std::function<void()> job) { post(workers_, std::move(job)); }

void Runtime::spawn_serial(std::function<void()> job) { post(serial_, std::move(job)); }

template <class Executor>
void Runtime::post(Executor& executor, std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  asio::post(executor, [this, job = std::move(job)]() {
    try {
      job();
    } catch (const std::exception& e) {
      // Jobs report their own failures; this only keeps a stray exception
      // from ending the process.
      std::cerr << "velmar: background job failed: " << e.what() << '\n';
    } catch (...) {
      std::cerr << "velmar: background job failed\n";
    }
    finished();
  });
}

void Runtime::finished() {
  std::lock_guard lock(mutex_);
  if (--running_ == 0) idle_.notify_all();
}

void Runtime::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return running_ == 0; });
}

}  // namespace velmar::commands
