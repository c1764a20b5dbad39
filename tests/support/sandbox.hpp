#pragma once
// A temporary home with folders for fake tools, and the environment that
// puts a child in it (see console_driver.hpp for running one).

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace velmar::testing {

namespace fs = std::filesystem;

// A fresh folder tree (a TempDir), removed again at the end of the test:
// ROOT/home (HOME), ROOT/tmp (TMPDIR), ROOT/bin (PATH).
class Sandbox {
 public:
  Sandbox();

  [[nodiscard]] const fs::path& root() const { return root_; }
  [[nodiscard]] fs::path home() const { return root_ / "home"; }
  [[nodiscard]] fs::path tmp() const { return root_ / "tmp"; }
  [[nodiscard]] fs::path bin() const { return root_ / "bin"; }

  // Creates `folder` (and its parents).
  static fs::path make_dir(const fs::path& folder);
  // Writes an executable (mode 0755 unless given) file, creating its folder.
  static void write_script(const fs::path& file, const std::string& text, fs::perms mode = fs::perms(0755));
  // The file's text; empty when it cannot be read (not there yet, gone).
  static std::string read(const fs::path& file);
  // Names of the files in `folder`.
  static std::vector<std::string> list(const fs::path& folder);

  // PATH = bin, HOME = home, TMPDIR = tmp.
  [[nodiscard]] std::map<std::string, std::string> environment() const;

 private:
  test::TempDir dir_;
  fs::path root_;
};

}  // namespace velmar::testing
