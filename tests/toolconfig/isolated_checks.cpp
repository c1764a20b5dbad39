// Checks that need a special setting and are run only by isolation_test.cpp:
// "Unprivileged" as a user without root's power to ignore permissions,
// "DiskFull" inside a private mount namespace where a tiny tmpfs can be
// mounted.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "native/toolconfig/configure.hpp"
#include "native/toolconfig/replace.hpp"
#include "tests/toolconfig/support.hpp"

namespace velmar::toolconfig {
namespace {

using testing::list_dir;
using testing::read_file;
using testing::TempDir;

// The tests append these texts to the message of the step they expect to fail, so a comparison
// checks both the step and the system's reason.
const std::string kDenied = "Permission denied (os error 13)";
const std::string kFull = "No space left on device (os error 28)";

class Unprivileged : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here returns from SetUp and keeps the test body from running. The umask set below is
    // part of the expectations: with 022, a folder asked for with 0777 ends up 0755.
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores permissions";
    ::umask(022);
  }
  // Declaration order matters from here on: home is built from dir, settings from home, and
  // context from clock and home.
  TempDir dir;
  std::string home = dir / "home";
  std::string settings = home + "/.claude/settings.json";
  testing::SteppingClock clock;
  ConfigContext context = testing::make_context(platform::posix_file_system(), clock, home);
  ConfigWriteLock lock;
};

TEST_F(Unprivileged, NewFileIsOwnerOnlyAndAnExistingOneBecomesSo) {
  ASSERT_TRUE(configure_tool(context, lock, "claude", "k2345678", "m"));
  EXPECT_EQ(testing::mode_of(settings), 0600U);
  EXPECT_EQ(testing::mode_of(home + "/.claude"), 0755U);
  ::chmod(settings.c_str(), 0640);
  // The file is now 0640, so this second call shows that replacing it tightens the mode instead of
  // carrying the old one over. It is also the first call that finds a file to back up, hence the
  // single backup below.
  ASSERT_TRUE(configure_tool(context, lock, "claude", "k2345678", "m"));
  EXPECT_EQ(testing::mode_of(settings), 0600U);
  const std::string backups = home + "/.local/share/VELMAR Deruzev/backups/claude";
  EXPECT_EQ(testing::mode_of(backups), 0700U);
  EXPECT_EQ(testing::mode_of(home + "/.local"), 0700U);
  ASSERT_EQ(list_dir(backups).size(), 1U);
  EXPECT_EQ(testing::mode_of(backups + "/" + list_dir(backups)[0]), 0600U);
}

TEST_F(Unprivileged, ConfigFolderThatCannotBeCreated) {
  ::mkdir(home.c_str(), 0500);
  // With mode 0500 the home can be listed but takes no new entries, so .claude cannot be made
  // while list_dir still works afterwards.
  auto result = configure_tool(context, lock, "claude", "k2345678", "m");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "创建配置目录失败：" + kDenied);
  EXPECT_TRUE(list_dir(home).empty());
}

TEST_F(Unprivileged, ExistingFileThatCannotBeRead) {
  testing::write_file(settings, "{}");
  ::chmod(settings.c_str(), 0200);
  // Mode 0200 allows writing but not reading. The missing .local below shows that the old file is
  // read before any backup folder is made.
  auto result = configure_tool(context, lock, "claude", "k2345678", "m");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "读取配置失败：" + kDenied);
  EXPECT_FALSE(testing::exists(home + "/.local"));
}

TEST_F(Unprivileged, ConfigFolderThatCannotBeWritten) {
  testing::write_file(settings, "{\"a\": 1}");
  ::chmod((home + "/.claude").c_str(), 0500);
  // The folder is readable but takes no new names: the old file can still be read and backed up,
  // and the first step to fail is creating the temporary file beside it.
  auto result = configure_tool(context, lock, "claude", "k2345678", "m");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "创建临时文件失败：" + kDenied);
  EXPECT_EQ(read_file(settings), "{\"a\": 1}");
  // The backup was made before the failing step and stays.
  const std::string backups = home + "/.local/share/VELMAR Deruzev/backups/claude";
  ASSERT_EQ(list_dir(backups).size(), 1U);
  EXPECT_EQ(read_file(backups + "/" + list_dir(backups)[0]), "{\"a\": 1}");
}

TEST_F(Unprivileged, BackupFolderThatCannotBeCreated) {
  testing::write_file(settings, "{}");
  ::mkdir((dir / "data").c_str(), 0500);
  // Moves the backup location from home/.local/share to a folder that cannot take children, so
  // only the backup side fails while .claude stays writable.
  context.xdg_data_home = dir / "data";
  auto result = configure_tool(context, lock, "claude", "k2345678", "m");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "创建备份目录失败：" + kDenied);
  EXPECT_EQ(read_file(settings), "{}");
  EXPECT_EQ(list_dir(home + "/.claude"), std::vector<std::string>{"settings.json"});
}

std::string namespace_of(const char* pid) {
  char target[PATH_MAX] = {};
  std::string link = std::string("/proc/") + pid + "/ns/mnt";
  // The link's text identifies the namespace, so equal texts mean the same one. readlink adds no
  // terminating zero; the returned length bounds the string, and a failure (-1) gives an empty
  // one.
  ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// A 64 KiB tmpfs over a temporary folder, in this process's own mount
// namespace only.
class DiskFull : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string mine = namespace_of("self");
    // Mounting must wait for this check: in the namespace of process 1 the tmpfs would be visible
    // to the whole machine.
    if (mine.empty() || mine == namespace_of("1")) GTEST_SKIP() << "not inside a private mount namespace";
    if (::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs: " << platform::system_error_text(errno);
    }
    // TearDown also runs after a skip in SetUp, so the flag keeps it from unmounting something
    // that was never mounted.
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(dir.path().c_str(), MNT_DETACH);
  }
  TempDir dir;
  std::string home = dir / "home";
  std::string settings = home + "/.claude/settings.json";
  testing::SteppingClock clock;
  ConfigContext context = testing::make_context(platform::posix_file_system(), clock, home);

 private:
  bool mounted_ = false;
};

TEST_F(DiskFull, NewContentThatDoesNotFitLeavesTheOldFile) {
  testing::write_file(settings, "{\"old\": true}");
  // 256 KiB is four times the size of the tmpfs, so the write must run out of space however little
  // else is stored there.
  const std::string big(256 * 1024, 'x');
  auto result = replace_config_file(context, "claude", settings, big);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "写入临时配置失败：" + kFull);
  EXPECT_EQ(read_file(settings), "{\"old\": true}");
  // The temporary file is gone again: it held the new content.
  EXPECT_EQ(list_dir(home + "/.claude"), std::vector<std::string>{"settings.json"});
}

TEST_F(DiskFull, BackupThatDoesNotFitStopsBeforeAnyChange) {
  testing::write_file(settings, "{\"old\": true}");
  {
    // Fill every remaining page.
    FILE* filler = std::fopen((dir / "filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    const std::string block(4096, 'f');
    // Goes on until a block is written short, which is how stdio reports the full device.
    // settings.json was written first and already has its page.
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
    }
    std::fclose(filler);
  }
  ConfigWriteLock lock;
  auto result = configure_tool(context, lock, "claude", "k2345678", "m");
  ASSERT_FALSE(result);
  // The message names the copy of the old file: the run gets as far as the backup and stops there,
  // before a temporary file appears in .claude.
  EXPECT_EQ(result.error(), "备份旧配置失败：" + kFull);
  EXPECT_EQ(read_file(settings), "{\"old\": true}");
  EXPECT_EQ(list_dir(home + "/.claude"), std::vector<std::string>{"settings.json"});
}

}  // namespace
}  // namespace velmar::toolconfig
