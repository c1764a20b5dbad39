#pragma once
// What the JSON and TOML writer tests share: the writer under test, described
// by its file, and a fresh home with a configuration context on it.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "native/toolconfig/writers.hpp"
#include "tests/toolconfig/support.hpp"

namespace velmar::toolconfig::testing {

inline constexpr const char* kKey = "sk-test-0123456789";
inline constexpr const char* kModel = "gpt-5.6";

// One tool's configuration writer.
struct WriterUnderTest {
  const char* name;
  const char* relative;       // its file, under the home folder
  const char* backup_folder;  // its folder under the backups folder
  std::function<Result<ConfigWrite>(const ConfigContext&, std::string_view, std::string_view, std::string_view)>
      writer;                // takes its file, the key and the model
  const char* from_nothing;  // the exact text it writes into an empty home

  // Runs the writer on its file.
  [[nodiscard]] Result<ConfigWrite> write(const ConfigContext& context, std::string_view key,
                                          std::string_view model) const {
    return writer(context, relative, key, model);
  }

  // The folder of its file, under the home folder.
  [[nodiscard]] std::string folder() const {
    const std::string file = relative;
    return file.substr(0, file.rfind('/'));
  }
};

// Fresh home for the writers: the context's clock steps and its file system
// is the real one.
struct WriterHome {
  TempDir dir;
  std::string home = dir / "home";
  SteppingClock clock;
  ConfigContext context = make_context(platform::posix_file_system(), clock, home);

  [[nodiscard]] std::string file_of(const WriterUnderTest& writer) const { return home + "/" + writer.relative; }
  [[nodiscard]] std::string folder_of(const WriterUnderTest& writer) const { return home + "/" + writer.folder(); }
  [[nodiscard]] std::string backups_of(const WriterUnderTest& writer) const {
    return home + "/.local/share/VELMAR Deruzev/backups/" + writer.backup_folder;
  }
};

// A test of one writer, the parameter, in a fresh home.
class WriterTest : public ::testing::TestWithParam<const WriterUnderTest*>, protected WriterHome {
 protected:
  [[nodiscard]] std::string target() const { return file_of(*GetParam()); }
  [[nodiscard]] std::string backups() const { return backups_of(*GetParam()); }
};

}  // namespace velmar::toolconfig::testing
