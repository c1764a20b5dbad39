/*
 * Runs the POSIX file system on real temporary folders and compares its answers with direct system
 * calls such as stat, link and umask. The creation mask belongs to the whole process, so the test
 * that changes it puts the former one back at its end.
 */
#include "native/platform/posix/posix_file_system.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace velmar::platform {
namespace {

// Drops the file type and keeps the permission, set-id and sticky bits. A failed stat gives 0,
// which cannot pass for the 0700 expected below.
unsigned mode_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode) & 07777U : 0U;
}

TEST(PosixFileSystem, CreateDirectoriesMakesTheMissingOnesAndReportsWhatIsInTheWay) {
  test::TempDir dir;
  FileSystem& fs = posix_file_system();
  test::write_file(dir / "file", "x");
  struct Case {
    std::string path;
    std::string error;  // empty: made, or already there
  };
  // The order matters: the second entry meets the folders the first one made.
  const std::vector<Case> cases{
      {dir / "a/b/c", ""},
      {dir / "a/b/c", ""},
      {dir / "a/b/d/", ""},
      {dir / "a", ""},
      {dir / "file", "File exists (os error 17)"},
      {dir / "file/b/c", "Not a directory (os error 20)"},
  };
  for (const Case& c : cases) {
    const FileResult<> made = fs.create_directories(c.path, 0700);
    EXPECT_EQ(made ? std::string() : made.error().text, c.error) << c.path;
  }
  // Every folder it made has the mode asked for.
  for (const char* made : {"a", "a/b", "a/b/c", "a/b/d"}) EXPECT_EQ(mode_of(dir / made), 0700U) << made;
  EXPECT_FALSE(test::exists(dir / "file/b"));
}

TEST(PosixFileSystem, CreationMaskIsReadWithoutChangingIt) {
  const mode_t saved = ::umask(022);
  for (const unsigned mask : {0U, 02U, 022U, 027U, 077U, 0777U}) {
    ::umask(static_cast<mode_t>(mask));
    const FileResult<unsigned> read = posix_file_system().creation_mask();
    // umask returns the mask it replaces, so `still` is what creation_mask left in force. Setting
    // 022 before the assertions keeps 0777 from outlasting a failed one.
    const mode_t still = ::umask(022);
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(*read, mask);
    EXPECT_EQ(still, static_cast<mode_t>(mask)) << "the mask was changed";
  }
  ::umask(saved);
}

TEST(PosixFileSystem, StatusTellsOwnerAndLinkCountAndTheNoFollowReadRefusesSecondNames) {
  test::TempDir dir;
  FileSystem& fs = posix_file_system();
  test::write_file(dir / "file", "content", 0600);
  auto alone = fs.entry_status(dir / "file");
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->owner, static_cast<std::uint32_t>(::geteuid()));
  EXPECT_EQ(alone->link_count, 1U);
  EXPECT_EQ(fs.read_file_no_follow(dir / "file", 100).value(), "content");

  ASSERT_EQ(::link((dir / "file").c_str(), (dir / "second").c_str()), 0);
  // The link count belongs to the file, not to a name, so the first name is refused as well.
  for (const char* name : {"file", "second"}) {
    EXPECT_EQ(fs.status(dir / name)->link_count, 2U) << name;
    EXPECT_EQ(fs.entry_status(dir / name)->link_count, 2U) << name;
    const auto read = fs.read_file_no_follow(dir / name, 100);
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(read.error().kind, ReadError::Kind::linked) << name;
    // The ordinary read has no such rule.
    EXPECT_EQ(fs.read_file(dir / name, 100).value(), "content") << name;
  }
  // With one name left the count is 1 again and the read is allowed.
  ASSERT_EQ(::unlink((dir / "second").c_str()), 0);
  EXPECT_EQ(fs.read_file_no_follow(dir / "file", 100).value(), "content");
}

}  // namespace
}  // namespace velmar::platform
