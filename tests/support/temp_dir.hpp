#pragma once
// Test helpers: temporary folders and files.

#include <string>
#include <string_view>

namespace velmar::test {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::string& path() const { return path_; }
  // path() + "/" + relative
  [[nodiscard]] std::string operator/(std::string_view relative) const;

 private:
  std::string path_;
};

// Writes `content` to `path`, creating parent folders, then sets `mode`.
void write_file(const std::string& path, std::string_view content, unsigned mode = 0644);
// Creates a folder and its parents.
void make_dirs(const std::string& path);
std::string read_file(const std::string& path);
bool exists(const std::string& path);

}  // namespace velmar::test
