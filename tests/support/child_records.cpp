/*
 * Builds shell lines that record a command's output under a temporary name before moving it into
 * place, and reads descriptor listings back as a set of strings.
 */
#include "tests/support/child_records.hpp"

#include <sstream>

#include "tests/support/sandbox.hpp"

namespace velmar::testing {

namespace {

// `text` as one shell word.
std::string quoted(const std::string& text) {
  std::string out = "'";
  // A single quote closes the word, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::string record_output(const std::filesystem::path& file, const std::string& command) {
  const std::string part = quoted(file.string() + ".part");
  return command + " > " + part + "\n/bin/mv " + part + " " + quoted(file.string()) + "\n";
}

std::string record_descriptors(const std::filesystem::path& file) {
  return record_output(file, "/bin/ls -1 /proc/self/fd");
}

std::set<std::string> recorded_descriptors(const std::filesystem::path& file) {
  std::set<std::string> names;
  std::istringstream lines(Sandbox::read(file));
  for (std::string line; std::getline(lines, line);) {
    // Names stay text, so the set orders "10" before "2".
    if (!line.empty()) names.insert(line);
  }
  return names;
}

}  // namespace velmar::testing
