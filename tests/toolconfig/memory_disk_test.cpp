// Every writer with each file-system step failing in turn, on the in-memory
// disk: a write either succeeds with its exact text or fails with a text and
// leaves the tool's file as it was (or absent), with no stray file beside it
// and no descriptor left open. The key never appears in an error.

#include <gtest/gtest.h>

#include <cerrno>

#include "tests/support/memory_file_system.hpp"
#include "tests/toolconfig/writer_fixture.hpp"

namespace velmar::toolconfig {
namespace {

using Step = test::MemoryFileSystem::Step;
using testing::kKey;
using testing::kModel;

constexpr std::uint32_t kUser = 1000;
const std::string kHome = "/home/user";

struct StepCase {
  Step step;
  const char* name;
};

constexpr StepCase kSteps[] = {
    {Step::status, "status"},
    {Step::read_file, "read_file"},
    {Step::make_directory, "make_directory"},
    {Step::copy_file, "copy_file"},
    {Step::create_file, "create_file"},
    {Step::write_all, "write_all"},
    {Step::sync, "sync"},
    {Step::close, "close"},
    {Step::rename, "rename"},
    {Step::sync_directory, "sync_directory"},
};

struct Disk {
  test::MemoryFileSystem fs{kUser};
  testing::SteppingClock clock;
  ConfigContext context = [this] {
    ConfigContext c = testing::make_context(fs, clock, kHome);
    c.user_id = kUser;
    return c;
  }();
  Disk() { fs.add_folder(kHome, 0700); }
};

class WriterOnMemoryDisk : public ::testing::TestWithParam<testing::WriterUnderTest> {};

TEST_P(WriterOnMemoryDisk, AFailingStepLosesNothingAndIsReported) {
  const testing::WriterUnderTest& writer = GetParam();
  const std::string target = kHome + "/" + writer.relative;
  const std::string folder = kHome + "/" + writer.folder();
  for (const bool existing : {true, false}) {
    for (const StepCase& step : kSteps) {
      SCOPED_TRACE(std::string(step.name) + (existing ? " over the tool's file" : " from nothing"));
      Disk disk;
      if (existing) disk.fs.add_file(target, writer.golden("rich.before"), 0600);
      const std::vector<std::string> before = disk.fs.tree(folder);
      disk.fs.fail(step.step, EIO);
      auto written = writer.write(disk.context, kKey, kModel);
      disk.fs.clear_failures();
      EXPECT_EQ(disk.fs.open_descriptors(), 0U);
      if (written) {
        // A step whose failure the write may pass over: the result is whole.
        EXPECT_EQ(disk.fs.content(target), writer.golden(existing ? "rich.after" : "new"));
        continue;
      }
      EXPECT_FALSE(written.error().empty());
      EXPECT_EQ(written.error().find(kKey), std::string::npos) << written.error();
      if (existing) {
        EXPECT_EQ(disk.fs.content(target), writer.golden("rich.before"));
        EXPECT_EQ(disk.fs.tree(folder), before);
      } else {
        EXPECT_FALSE(disk.fs.content(target).has_value());
        for (const std::string& left : disk.fs.tree(kHome)) EXPECT_TRUE(left.ends_with("/")) << left;
      }
    }
  }
}

// The written file keeps the tool's own file's mode, and a new one is
// private; the folders we create are private when the umask would open them.
TEST_P(WriterOnMemoryDisk, ModesOfWhatItCreates) {
  const testing::WriterUnderTest& writer = GetParam();
  const std::string target = kHome + "/" + writer.relative;
  Disk disk;
  disk.fs.set_umask(0);
  ASSERT_TRUE(writer.write(disk.context, kKey, kModel));
  auto status = disk.fs.status(target);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->mode & 077U, 0U) << std::oct << status->mode;
  auto folder = disk.fs.status(kHome + "/" + writer.folder());
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->mode & 022U, 0U) << std::oct << folder->mode;
}

// A record that cannot be kept is removed so that it is not believed later,
// but not through a link into a folder others may write: what is there is
// not the app's to remove (nor is it read).
TEST_P(WriterOnMemoryDisk, ARecordInAFolderOthersMayWriteIsLeftAlone) {
  const testing::WriterUnderTest& writer = GetParam();
  Disk disk;
  const std::string shared = "/shared/records";
  const std::string theirs = shared + "/" + std::string(writer.writer->backup_folder) + ".json";
  disk.fs.add_folder(shared, 0777);
  disk.fs.set_owner(shared, 0);
  disk.fs.add_file(theirs, "someone else's", 0644);
  disk.fs.set_owner(theirs, kUser + 1);
  disk.fs.add_folder(kHome + "/.local/share/VELMAR Deruzev", 0700);
  disk.fs.add_link(kHome + "/.local/share/VELMAR Deruzev/records", shared);
  ASSERT_TRUE(writer.write(disk.context, kKey, kModel));
  EXPECT_EQ(disk.fs.content(theirs), "someone else's");
  EXPECT_EQ(disk.fs.tree(shared), std::vector<std::string>{theirs});
}

INSTANTIATE_TEST_SUITE_P(EachWriter, WriterOnMemoryDisk, ::testing::ValuesIn(testing::writers_under_test()),
                         testing::writer_test_name);

}  // namespace
}  // namespace velmar::toolconfig
