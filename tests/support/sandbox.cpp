/*
 * Lays out home, tmp and bin below a fresh temporary folder and builds an environment map that
 * points at them. The helpers that write, read and list files are static and take full paths, so
 * they also work outside the sandbox.
 */
#include "tests/support/sandbox.hpp"

#include <fstream>
#include <sstream>

namespace velmar::testing {

Sandbox::Sandbox() : root_(dir_.path()) {
  make_dir(home());
  make_dir(tmp());
  make_dir(bin());
}

fs::path Sandbox::make_dir(const fs::path& folder) {
  fs::create_directories(folder);
  return folder;
}

void Sandbox::write_script(const fs::path& file, const std::string& text, fs::perms mode) {
  fs::create_directories(file.parent_path());
  {
    // The inner block closes the stream, so the text is flushed and the file no longer open for
    // writing before anyone runs it.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
  }
  fs::permissions(file, mode);
}

std::string Sandbox::read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Names come in whatever order the directory gives them, subfolders included; a missing folder
// throws.
std::vector<std::string> Sandbox::list(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

std::map<std::string, std::string> Sandbox::environment() const {
  return {{"PATH", bin().string()}, {"HOME", home().string()}, {"TMPDIR", tmp().string()}};
}

}  // namespace velmar::testing
