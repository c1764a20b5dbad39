#pragma once
// Helpers for the configuration tests: a home on the in-memory disk,
// temporary folders, file reading and listing and a stepping clock.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/platform/posix/posix_file_system.hpp"
#include "native/toolconfig/context.hpp"
#include "tests/support/memory_file_system.hpp"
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

// A home on the in-memory disk, for the rules of the configuration files:
// the user kUser, whose home /home/user is not made yet (a write makes it),
// below a /home of root's; a context on it that acts for that user, with a
// stepping clock. What a test arranges and looks at goes through the
// helpers below, on that disk.
struct MemoryHome {
  static constexpr std::uint32_t kUser = 1000;

  test::MemoryFileSystem fs{kUser};
  std::string home = "/home/user";
  SteppingClock clock;
  ConfigContext context;

  explicit MemoryHome(std::string origin = "https://gw.example", std::string actor = "test-actor");
  MemoryHome(const MemoryHome&) = delete;
  MemoryHome& operator=(const MemoryHome&) = delete;
  MemoryHome(MemoryHome&&) = delete;
  MemoryHome& operator=(MemoryHome&&) = delete;
  ~MemoryHome() = default;

  // The same context taking its steps through `steps` (one that watches or
  // fails the steps of this disk, say).
  [[nodiscard]] ConfigContext context_on(platform::FileSystem& steps) const;

  // The content of the regular file at `path` (following links); nothing
  // when there is none.
  [[nodiscard]] std::optional<std::string> read(const std::string& path) const;
  // Writes `content` into the file at `path` as an editor would: a file
  // that is there keeps its mode, a new one gets 0644 and its folders.
  void write(const std::string& path, std::string_view content);
  // Whether there is an entry at `path` (a final link is not followed).
  [[nodiscard]] bool exists(const std::string& path);
  // The permission bits of the entry at `path`; 0 when there is none.
  [[nodiscard]] unsigned mode_of(const std::string& path);
  // Names in the folder `folder`, sorted; empty when it does not exist.
  [[nodiscard]] std::vector<std::string> names(const std::string& folder);
  // Every path below `folder`, relative and sorted.
  [[nodiscard]] std::vector<std::string> tree(const std::string& folder) const;
  // Removes the entry at `path`, a folder with everything in it.
  void remove(const std::string& path);
};

}  // namespace velmar::toolconfig::testing
