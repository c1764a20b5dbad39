#pragma once
// What the writer tests share: the writers that write a file, each with the
// file the catalogue gives it and its golden files (tests/toolconfig/golden/
// WRITER/: `new`, the exact text it writes into an empty home; `rich.before`
// and `rich.after`, a full file of the tool's own and what the writer makes
// of it; `bad-key.error`, its text for a key the format cannot hold), and a
// fresh home on the in-memory disk with a configuration context on it. The constants below are the
// values the golden files were written with.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "native/toolconfig/configure.hpp"
#include "native/toolconfig/writer.hpp"
#include "tests/toolconfig/support.hpp"

namespace velmar::toolconfig::testing {

inline constexpr const char* kKey = "sk-test-0123456789";
inline constexpr const char* kModel = "gpt-5.6";
inline constexpr const char* kOrigin = "https://gw.example";
inline constexpr const char* kActor = "test-actor";

// One writer that writes a file, with the first catalogue row that names it.
struct WriterUnderTest {
  const WriterEntry* writer = nullptr;
  std::string tool_id;
  std::string relative;  // its file, below the home folder

  [[nodiscard]] std::string name() const { return std::string(writer->name); }
  [[nodiscard]] std::string file_name() const { return relative.substr(relative.rfind('/') + 1); }
  // The folder of its file, below the home folder.
  [[nodiscard]] std::string folder() const { return relative.substr(0, relative.rfind('/')); }
  // Runs the writer on its file.
  [[nodiscard]] Result<WrittenConfig> write(const ConfigContext& context, std::string_view key,
                                            std::string_view model) const {
    return write_config(context, *writer, relative, key, model);
  }
  // The golden file `name` of this writer; fails the test when it is missing.
  [[nodiscard]] std::string golden(std::string_view file) const;
  [[nodiscard]] bool has_golden(std::string_view file) const;
};

// Every writer that writes a file, in the order of their names.
const std::vector<WriterUnderTest>& writers_under_test();
// The one of that name (a test of one format's own rules).
const WriterUnderTest& writer_named(std::string_view name);

// A fresh home for the writers, on the in-memory disk (MemoryHome), with
// the writers' paths below it.
struct WriterHome : MemoryHome {
  WriterHome() : MemoryHome(kOrigin, kActor) {}

  [[nodiscard]] std::string file_of(const WriterUnderTest& writer) const { return home + "/" + writer.relative; }
  [[nodiscard]] std::string folder_of(const WriterUnderTest& writer) const { return home + "/" + writer.folder(); }
  [[nodiscard]] std::string backups_of(const WriterUnderTest& writer) const {
    return home + "/.local/share/VELMAR Deruzev/backups/" + std::string(writer.writer->backup_folder);
  }
};

// The same on the real disk, in a temporary folder, for what only the real
// disk shows.
struct RealWriterHome {
  TempDir dir;
  std::string home = dir / "home";
  SteppingClock clock;
  ConfigContext context = make_context(platform::posix_file_system(), clock, home, kOrigin, kActor);

  [[nodiscard]] std::string file_of(const WriterUnderTest& writer) const { return home + "/" + writer.relative; }
  [[nodiscard]] std::string folder_of(const WriterUnderTest& writer) const { return home + "/" + writer.folder(); }
};

// A test of one writer, the parameter, in a fresh home.
class WriterTest : public ::testing::TestWithParam<WriterUnderTest>, protected WriterHome {
 protected:
  [[nodiscard]] std::string target() const { return file_of(GetParam()); }
  [[nodiscard]] std::string backups() const { return backups_of(GetParam()); }
};

// Whether a reader of the format other than ours loads the text (a test
// failure when it does not).
void loads_independently(const WriterEntry& writer, const std::string& text);

// A parameterised test's name: the writer's.
std::string writer_test_name(const ::testing::TestParamInfo<WriterUnderTest>& info);

}  // namespace velmar::toolconfig::testing
