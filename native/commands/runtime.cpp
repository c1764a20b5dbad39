#include "native/commands/runtime.hpp"

#include <exception>
#include <iostream>

#include <asio/post.hpp>

namespace velmar::commands {

Runtime::Runtime(std::size_t task_threads, std::size_t blocking_threads)
    : tasks_(task_threads), blocking_(blocking_threads), serial_(asio::make_strand(blocking_.get_executor())) {}

Runtime::~Runtime() {
  tasks_.join();
  blocking_.join();
}

void Runtime::spawn(std::function<void()> job) { post(tasks_, std::move(job)); }

void Runtime::spawn_blocking(std::function<void()> job) { post(blocking_, std::move(job)); }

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
