#pragma once
// Child processes on a POSIX system.

#include <string>
#include <vector>

#include "native/platform/process.hpp"

namespace velmar::platform {

// This process's environment ("NAME=value" texts) with PATH set to `path`.
std::vector<std::string> environment_with_path(const std::string& path);

// The real runner (Linux): each child runs below a helper process that is
// the subreaper of everything the child starts, so that whatever is left when
// the run ends can be found and killed; both outputs and the helper's report
// of the child's exit are watched together with poll so a child that writes a
// lot to both streams cannot deadlock us.
class SpawnProcessRunner final : public ProcessRunner {
 public:
  Result<ProcessOutput> run(const ProcessRequest& request) override;
};

}  // namespace velmar::platform
