#pragma once
// Helpers for the configuration tests: temporary folders, file reading and
// listing and a stepping clock.

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "native/platform/posix/posix_file_system.hpp"
#include "native/toolconfig/context.hpp"
#include "tests/support/temp_dir.hpp"

namespace velmar::toolconfig::testing {

// A fresh folder under TMPDIR (or /tmp), removed with everything in it.
using velmar::test::TempDir;

std::optional<std::string> read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);  // creates parent folders
using velmar::test::exists;                                            // without following a final link
unsigned mode_of(const std::string& path);                             // permission bits
// Names in a folder, sorted; empty when it does not exist.
std::vector<std::string> list_dir(const std::string& path);
// Every path below `root`, relative and sorted.
std::vector<std::string> list_tree(const std::string& root);

// A clock that moves one nanosecond forward at every reading, from a start.
class SteppingClock {
 public:
  explicit SteppingClock(std::int64_t start_ns = 1'700'000'000'000'000'000) : next_(start_ns) {}
  std::chrono::system_clock::time_point operator()() {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(next_++)));
  }

 private:
  std::atomic<std::int64_t> next_;
};

// A context with home = `home`, no XDG_DATA_HOME, and the given settings.
ConfigContext make_context(platform::FileSystem& fs, SteppingClock& clock, const std::string& home,
                           std::string origin = "https://gw.example", std::string actor = "test-actor");

}  // namespace velmar::toolconfig::testing
