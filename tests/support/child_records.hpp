#pragma once
// Records that fake programs (shell scripts a test writes) leave for the test:
// the shell lines that write one whole, the test's wait for it, and the
// listing of a child's open descriptors.

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace velmar::testing {

// Shell lines that send the output of `command` (one command, or a group
// such as "{ pwd; echo x; }") to `file`. The file appears whole: the output is
// written beside it first and then renamed, so a test waiting for the file
// never reads it half written.
std::string record_output(const std::filesystem::path& file, const std::string& command);

// Shell lines that record the descriptor numbers the script's child has open,
// one per line: ls lists /proc/self/fd, and the folder it reads is one of them
// (the next free number, 3 when only 0-2 were open).
std::string record_descriptors(const std::filesystem::path& file);

// The descriptor numbers in a record of record_descriptors.
std::set<std::string> recorded_descriptors(const std::filesystem::path& file);

// Asks `done` every 20 ms until it holds or `limit` has passed; answers
// whether it held.
template <class Fn>
bool eventually(Fn done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

}  // namespace velmar::testing
