#pragma once
// Fakes for the account glance's tests: a scheduler whose clock the test
// runs by hand, a gateway that answers from a script and counts what it was
// asked, a listener that keeps what the host would have shown, an autostart
// and a save chooser that answer what the test says, and an environment on
// the in-memory disk.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "native/gateway/client.hpp"
#include "native/glance/glance.hpp"
#include "native/glance/scheduler.hpp"
#include "native/platform/autostart.hpp"
#include "native/platform/environment.hpp"
#include "native/platform/launcher.hpp"
#include "native/platform/platform_facts.hpp"
#include "tests/support/memory_file_system.hpp"

namespace velmar::glance::testing {

// The user the in-memory disk belongs to, and the home folder.
inline constexpr std::uint32_t kUser = 1000;
inline constexpr const char* kHome = "/home/user";
inline constexpr const char* kDataFolder = "/home/user/.local/share/VELMAR Deruzev";

// A home folder of the user's own on the in-memory disk.
inline platform::Environment memory_home(test::MemoryFileSystem& files) {
  files.add_folder(kHome, 0700);
  platform::Environment env;
  env.home = kHome;
  env.user_id = kUser;
  return env;
}

// Jobs run when the test moves the clock past their time, in the order of
// their times, on the test's thread.
class FakeScheduler final : public Scheduler {
 public:
  Ticket after(std::chrono::milliseconds delay, Job job) override {
    std::lock_guard lock(mutex_);
    const Ticket ticket = next_++;
    jobs_[ticket] = {now_ + delay, std::move(job)};
    return ticket;
  }
  void cancel(Ticket ticket) override {
    std::lock_guard lock(mutex_);
    jobs_.erase(ticket);
  }

  // Moves the clock by `step`, running every job that falls due.
  void advance(std::chrono::milliseconds step) {
    std::chrono::milliseconds end;
    {
      std::lock_guard lock(mutex_);
      end = now_ + step;
    }
    for (;;) {
      Job job;
      {
        std::lock_guard lock(mutex_);
        auto next = jobs_.end();
        for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
          if (it->second.first <= end && (next == jobs_.end() || it->second.first < next->second.first)) next = it;
        }
        if (next == jobs_.end()) {
          now_ = end;
          return;
        }
        now_ = next->second.first;
        job = std::move(next->second.second);
        jobs_.erase(next);
      }
      job();
    }
  }

  // The waits of the jobs still pending, from now, soonest first.
  std::vector<std::chrono::milliseconds> pending() {
    std::lock_guard lock(mutex_);
    std::vector<std::chrono::milliseconds> out;
    for (const auto& [ticket, entry] : jobs_) out.push_back(entry.first - now_);
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::mutex mutex_;
  std::chrono::milliseconds now_{0};
  std::map<Ticket, std::pair<std::chrono::milliseconds, Job>> jobs_;
  Ticket next_ = 1;
};

// A gateway that answers each path from the script (JSON, or a failure with
// a status), 404 where the script says nothing, and counts the requests.
class FakeGateway {
 public:
  struct Answer {
    std::optional<Json> data;
    std::optional<std::uint16_t> status;  // a failure: its status (none: no connection)
  };

  void answer(std::string_view path, Json data) {
    std::lock_guard lock(mutex_);
    answers_[std::string(path)] = {std::move(data), std::nullopt};
  }
  void refuse(std::string_view path, std::optional<std::uint16_t> status) {
    std::lock_guard lock(mutex_);
    answers_[std::string(path)] = {std::nullopt, status};
  }
  // Every later request waits until release() (to hold a refresh open).
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }
  // Blocks until `count` requests have arrived (a bounded wait).
  bool wait_for_requests(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return requests_.size() >= count; });
  }

  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<std::string> tokens() {
    std::lock_guard lock(mutex_);
    return tokens_;
  }

  Fetch fetch() {
    return [this](std::string_view path, std::string_view token) -> gateway::GatewayResult {
      std::unique_lock lock(mutex_);
      requests_.emplace_back(path);
      tokens_.emplace_back(token);
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::seconds(30), [&] { return !held_; });
      auto it = answers_.find(std::string(path));
      if (it == answers_.end()) return unexpected(gateway::GatewayError{"no route（HTTP 404）", 404});
      if (it->second.data) return *it->second.data;
      if (!it->second.status) return unexpected(gateway::GatewayError{"无法连接 VELMAR：refused", std::nullopt});
      return unexpected(
          gateway::GatewayError{"refused（HTTP " + std::to_string(*it->second.status) + "）", it->second.status});
    };
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Answer> answers_;
  std::vector<std::string> requests_;
  std::vector<std::string> tokens_;
  bool held_ = false;
};

// What the host would have shown.
class RecordingListener final : public GlanceListener {
 public:
  void glance_changed(const AccountGlance& glance) override {
    std::lock_guard lock(mutex_);
    glances.push_back(glance);
  }
  void alert(const Alert& alert) override {
    std::lock_guard lock(mutex_);
    alerts.push_back(alert);
  }
  void settings_changed(const AppSettings& settings) override {
    std::lock_guard lock(mutex_);
    settings_seen.push_back(settings);
  }
  std::vector<Alert> taken_alerts() {
    std::lock_guard lock(mutex_);
    return std::exchange(alerts, {});
  }

  std::mutex mutex_;
  std::vector<AccountGlance> glances;
  std::vector<Alert> alerts;
  std::vector<AppSettings> settings_seen;
};

class FakeAutostart final : public platform::Autostart {
 public:
  Status enable(const std::string& program) override {
    if (refusal) return fail(*refusal);
    enabled_with = program;
    return {};
  }
  Status disable() override {
    if (refusal) return fail(*refusal);
    enabled_with.reset();
    return {};
  }
  bool is_enabled() override { return enabled_with.has_value(); }

  std::optional<std::string> enabled_with;
  std::optional<std::string> refusal;
};

class ScriptedSaveChooser final : public platform::SaveChooser {
 public:
  explicit ScriptedSaveChooser(std::optional<std::string> answer) : answer_(std::move(answer)) {}
  Result<std::optional<std::string>> choose(const std::string& suggested_name) override {
    offered.push_back(suggested_name);
    return answer_;
  }
  std::vector<std::string> offered;

 private:
  std::optional<std::string> answer_;
};

}  // namespace velmar::glance::testing
