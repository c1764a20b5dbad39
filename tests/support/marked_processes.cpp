/*
 * Scans /proc for live processes whose starting environment holds a given entry, and can repeat
 * the scan until none is left or time runs out.
 */
#include "tests/support/marked_processes.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <utility>

namespace velmar::testing {

namespace {

// A file that cannot be opened reads as empty, so a process that has just ended counts as
// unmarked.
std::string read_all(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::vector<std::string> marked_processes(const std::string& variable) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    bool marked = false;
    std::istringstream variables(read_all(entry.path() / "environ"));
    // Entries are separated by null bytes and must match whole: "A=1" does not match "A=12".
    for (std::string text; std::getline(variables, text, '\0');) marked = marked || text == variable;
    if (!marked) continue;
    const std::string stat = read_all(entry.path() / "stat");
    // The command name stands in parentheses and may contain ")" itself, so the last one counts.
    // In "12 (a) b) S 1" the state S is two characters after it.
    const auto close = stat.rfind(')');
    if (close == std::string::npos || stat.size() < close + 3 || stat[close + 2] == 'Z') continue;
    std::string line = pid + ": ";
    line += read_all(entry.path() / "cmdline");
    std::replace(line.begin(), line.end(), '\0', ' ');
    found.push_back(std::move(line));
  }
  return found;
}

std::vector<std::string> left_behind(const std::string& variable, std::chrono::milliseconds limit) {
  // The first scan comes before the clock is checked, so even a zero limit looks once.
  const auto end = std::chrono::steady_clock::now() + limit;
  auto left = marked_processes(variable);
  while (!left.empty() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    left = marked_processes(variable);
  }
  return left;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

}  // namespace velmar::testing
