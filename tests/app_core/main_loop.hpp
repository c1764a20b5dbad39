#pragma once
// What the app core's tests stand in for a backend's main thread: a main loop
// run by hand, and a folder chooser that is always cancelled.

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "native/app/page_bridge.hpp"
#include "native/platform/launcher.hpp"
#include "native/support/result.hpp"

namespace velmar::app {

// Posted jobs wait until run() runs them, in order (also the ones they post).
// Jobs may be posted from any thread, as to a backend's main loop.
struct MainLoop {
  std::mutex mutex;
  std::deque<std::function<void()>> jobs;
  MainThreadPoster poster() {
    return [this](std::function<void()> job) {
      const std::lock_guard lock(mutex);
      jobs.push_back(std::move(job));
    };
  }
  void run() {
    for (;;) {
      std::function<void()> job;
      {
        const std::lock_guard lock(mutex);
        if (jobs.empty()) return;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      job();
    }
  }
};

struct NoChooser final : platform::FolderChooser {
  Result<std::optional<std::string>> choose() override { return std::optional<std::string>{}; }
};

}  // namespace velmar::app
