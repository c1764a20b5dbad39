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

MemoryHome::MemoryHome(std::string origin, std::string actor)
    : context(make_context(fs, clock, home, std::move(origin), std::move(actor))) {
  context.user_id = kUser;
  fs.add_folder("/home", 0755);
  fs.set_owner("/home", 0);
  fs.set_group("/home", 0);
}

ConfigContext MemoryHome::context_on(platform::FileSystem& steps) const {
  ConfigContext other{steps,         context.clock, context.home, context.xdg_data_home, context.gateway_origin,
                      context.actor, context.facts};
  other.user_id = context.user_id;
  other.private_group = context.private_group;
  return other;
}

std::optional<std::string> MemoryHome::read(const std::string& path) const { return fs.content(path); }

void MemoryHome::write(const std::string& path, std::string_view content) { fs.set_content(path, content); }

bool MemoryHome::exists(const std::string& path) { return fs.entry_status(path).has_value(); }

unsigned MemoryHome::mode_of(const std::string& path) {
  auto status = fs.entry_status(path);
  return status ? status->mode : 0U;
}

std::vector<std::string> MemoryHome::names(const std::string& folder) {
  auto listed = fs.list_directory(folder);
  if (!listed) return {};
  std::vector<std::string> names = *listed;
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> MemoryHome::tree(const std::string& folder) const {
  std::string top = folder;
  while (top.size() > 1 && top.ends_with("/")) top.pop_back();
  std::vector<std::string> names;
  for (std::string entry : fs.tree(top)) {
    if (entry.ends_with("/")) entry.pop_back();
    names.push_back(entry.substr(top == "/" ? 1 : top.size() + 1));
  }
  std::sort(names.begin(), names.end());
  return names;
}

void MemoryHome::remove(const std::string& path) {
  std::vector<std::string> below = fs.tree(path);
  // The deepest first: a folder is empty by the time it goes.
  for (auto entry = below.rbegin(); entry != below.rend(); ++entry) {
    if (entry->ends_with("/")) {
      (void)fs.remove_directory(entry->substr(0, entry->size() - 1));
    } else {
      (void)fs.remove(*entry);
    }
  }
  auto status = fs.entry_status(path);
  if (status && status->is_directory) {
    (void)fs.remove_directory(path);
  } else if (status) {
    (void)fs.remove(path);
  }
}

}  // namespace velmar::toolconfig::testing
