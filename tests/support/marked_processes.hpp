#pragma once
// Finding the processes a test's children left behind: every process of a
// case carries one environment variable with a value of the case's own
// (given to the first child, inherited by all it starts), and /proc shows who
// still has it.

#include <chrono>
#include <string>
#include <vector>

namespace velmar::testing {

// Processes still running (zombies do not count) whose starting environment
// holds `variable` ("NAME=value"), as "pid: command line" lines. Processes
// whose environment this user may not read are not seen.
std::vector<std::string> marked_processes(const std::string& variable);

// Waits up to `limit` for no such process to be left; returns those left.
std::vector<std::string> left_behind(const std::string& variable,
                                     std::chrono::milliseconds limit = std::chrono::seconds(10));

// The lines, one per line.
std::string joined(const std::vector<std::string>& lines);

}  // namespace velmar::testing
