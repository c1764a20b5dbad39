#pragma once
// Child processes on a POSIX system.

#include <string>
#include <vector>

#include "native/platform/process.hpp"

namespace velmar::platform {

// This process's environment ("NAME=value" texts) with PATH set to `path`.
std::vector<std::string> environment_with_path(const std::string& path);

// The real runner: posix_spawn, the child leading its own process group;
// both outputs and the child's exit are watched together with poll so a child
// that writes a lot to both streams cannot deadlock us.
class SpawnProcessRunner final : public ProcessRunner {
 public:
  Result<ProcessOutput> run(const ProcessRequest& request) override;
};

}  // namespace velmar::platform
