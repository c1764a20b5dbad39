#pragma once
// A process runner that starts nothing: each program answers from a script
// the test writes, and every request is recorded. For tests of what the
// tools layer makes of a child's answer (versions, npm's failures, time
// limits) without real children.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "native/platform/file_system.hpp"
#include "native/platform/process.hpp"

namespace velmar::test {

class ScriptedProcessRunner final : public platform::ProcessRunner {
 public:
  using Answer = std::function<Result<platform::ProcessOutput>(const platform::ProcessRequest&)>;

  // The program `path` (argv[0]) answers every run with `answer`.
  void on(const std::string& path, Answer answer) {
    const std::scoped_lock lock(mutex_);
    scripts_[path] = std::move(answer);
  }
  // The program `path` exits with `exit_code` after writing `out` and `err`.
  void on(const std::string& path, std::string out, int exit_code = 0, std::string err = "") {
    on(path, [out = std::move(out), err = std::move(err), exit_code](const platform::ProcessRequest&) {
      platform::ProcessOutput output;
      output.out = out;
      output.err = err;
      output.exit_code = exit_code;
      return Result<platform::ProcessOutput>(output);
    });
  }
  // The program `path` never ends by itself: the run ends at its time limit.
  void hangs(const std::string& path) {
    on(path, [](const platform::ProcessRequest&) {
      platform::ProcessOutput output;
      output.signal = 9;
      output.timed_out = true;
      return Result<platform::ProcessOutput>(output);
    });
  }

  // Every request so far, in the order they came.
  [[nodiscard]] std::vector<platform::ProcessRequest> requests() const {
    const std::scoped_lock lock(mutex_);
    return requests_;
  }

  // A program without a script cannot be started, as a missing file.
  Result<platform::ProcessOutput> run(const platform::ProcessRequest& request) override {
    Answer answer;
    {
      const std::scoped_lock lock(mutex_);
      requests_.push_back(request);
      if (!request.argv.empty()) {
        auto found = scripts_.find(request.argv.front());
        if (found != scripts_.end()) answer = found->second;
      }
    }
    if (!answer) return fail(platform::system_error_text(2));
    return answer(request);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Answer> scripts_;
  std::vector<platform::ProcessRequest> requests_;
};

}  // namespace velmar::test
