/*
 * Reads, writes and lists real files for the configuration tests and builds the ConfigContext they
 * run against. A missing path comes back as nullopt, 0 or an empty list, so a test can assert
 * absence directly. Listings are sorted because directory iteration has no fixed order. The
 * context reads time through a reference to the caller's clock, so the clock must outlive it.
 */
#include "tests/toolconfig/support.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velmar::toolconfig::testing {

namespace fs = std::filesystem;

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void write_file(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

unsigned mode_of(const std::string& path) {
  struct stat st {};
  // lstat describes a final link itself, not its target. The 0 for a failed call looks the same as
  // a file with no permission bits.
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return static_cast<unsigned>(st.st_mode) & 07777U;
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  std::error_code error;
  // With an error code, a folder that cannot be opened gives an end iterator, so the loop body
  // never runs.
  for (const auto& entry : fs::directory_iterator(path, error)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> list_tree(const std::string& root) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
    names.push_back(fs::relative(entry.path(), root).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

ConfigContext make_context(platform::FileSystem& fs, SteppingClock& clock, const std::string& home, std::string origin,
                           std::string actor) {
  return ConfigContext{fs,
                       [&clock] { return clock(); },
                       home,
                       std::nullopt,
                       std::move(origin),
                       std::move(actor),
                       platform::linux_facts()};
}

}  // namespace velmar::toolconfig::testing
