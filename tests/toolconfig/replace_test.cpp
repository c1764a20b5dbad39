// Safe replacement: every step made to fail in turn, and the rules of
// names, folders and backups, on the in-memory disk; what only the real disk
// shows (the modes the kernel gives under the umask, links planted in the
// way, special and large files) in a temporary folder.

#include "native/toolconfig/replace.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "tests/toolconfig/faulty_fs.hpp"
#include "tests/toolconfig/support.hpp"

namespace velmar::toolconfig {
namespace {

using testing::FaultyFileSystem;
using testing::list_dir;
using testing::read_file;
using testing::Step;
using testing::TempDir;

// Nanoseconds since the epoch. The names expected below are computed from it, so the clock of the
// in-memory home has to start here too: ReplaceFault expects stamp(0) from that clock.
constexpr std::int64_t kStart = 1'700'000'000'000'000'000;

// The text a file name carries after the given number of earlier clock readings. A replacement
// with no name taken reads the clock first for the backup and then for the temporary file, so
// stamp(0) belongs to the backup and stamp(1), "1700000000000000001", to the temporary file.
std::string stamp(std::int64_t offset) { return std::to_string(kStart + offset); }

// Sets the umask for one test and puts the old one back.
class ScopedUmask {
 public:
  // umask() returns the mask it replaces, so one call both sets the new one and saves the old. The
  // mask belongs to the whole process, which is why it has to be put back even when an ASSERT
  // leaves the test early.
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  // A copy would put the old mask back a second time, perhaps in the middle of another test.
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

// Claude's file in a home on the in-memory disk.
class Replace : public ::testing::Test {
 protected:
  // Declared first because the paths below are built from it; members are initialised in the order
  // they are declared.
  testing::MemoryHome disk;
  std::string home = disk.home;
  std::string config_dir = home + "/.claude";
  std::string target = config_dir + "/settings.json";
  // The default place, used when XDG_DATA_HOME is unset or not absolute.
  std::string backups = home + "/.local/share/VELMAR Deruzev/backups/claude";
};

// What a failure at one step must leave behind: the start of the error, whether the backup folder
// exists by then, and how many backups are in it.
struct FaultCase {
  Step step;
  std::string text;
  bool backup_folder;
  int backups;
};

// Takes the paths of Replace and adds the parameter, so the table of steps runs on the same
// in-memory home as the plain tests.
class ReplaceFault : public Replace, public ::testing::WithParamInterface<FaultCase> {};

// The fault sits in a wrapper around the disk. The replacement goes through the wrapper, while the
// checks read the disk directly and so are not hit by the fault themselves.
TEST_P(ReplaceFault, ExistingTargetKeepsItsOldContent) {
  const FaultCase& c = GetParam();
  // A replaced file would lose the group's bit and end as 0600, so finding 0640 afterwards shows
  // that the old file itself is still there, not a new one with the same text.
  disk.fs.add_file(target, "old", 0640);
  FaultyFileSystem fs(disk.fs, c.step);
  auto context = disk.context_on(fs);

  auto result = replace_config_file(context, "claude", target, "new content");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), c.text + testing::kInjected);
  EXPECT_EQ(disk.read(target), "old");
  EXPECT_EQ(disk.mode_of(target), 0640U);

  // No temporary file is left behind: it would hold the new key.
  EXPECT_EQ(disk.names(config_dir), std::vector<std::string>{"settings.json"});

  // The folder is missing only when the failure comes at or before making it. A failed copy
  // already leaves the folder, but empty.
  EXPECT_EQ(disk.exists(backups), c.backup_folder);
  // A failed sync of the backup leaves the finished copy in place; it is not cleaned up, and the
  // same holds for failures after it.
  if (c.backups == 1) {
    EXPECT_EQ(disk.names(backups), std::vector<std::string>{"settings.json." + stamp(0) + ".bak"});
    EXPECT_EQ(disk.read(backups + "/settings.json." + stamp(0) + ".bak"), "old");
  } else {
    EXPECT_TRUE(disk.names(backups).empty());
  }
  // The descriptor opened in the temporary-file step is closed on every path.
  const bool opened = c.step != Step::config_dir && c.step != Step::backup_dir && c.step != Step::copy &&
                      c.step != Step::backup_sync && c.step != Step::create_temp;
  // The descriptor is opened by create_temp, so a failure there or earlier has nothing to close,
  // while write, sync and final_rename must each show one close. The disk's own count below also
  // catches a descriptor that did not come from that step.
  EXPECT_EQ(fs.closed, opened ? 1 : 0);
  EXPECT_EQ(disk.fs.open_descriptors(), 0U);
}

// The rows follow the order in which the replacement takes its steps, and the last two columns
// show how far it got. With copy failing there is a folder and no backup (true, 0); from
// backup_sync on there is one backup (true, 1).
INSTANTIATE_TEST_SUITE_P(Steps, ReplaceFault,
                         ::testing::Values(FaultCase{Step::config_dir, "创建配置目录失败：", false, 0},
                                           FaultCase{Step::backup_dir, "创建备份目录失败：", false, 0},
                                           FaultCase{Step::copy, "备份旧配置失败：", true, 0},
                                           FaultCase{Step::backup_sync, "备份旧配置失败：", true, 1},
                                           FaultCase{Step::create_temp, "创建临时文件失败：", true, 1},
                                           FaultCase{Step::write, "写入临时配置失败：", true, 1},
                                           FaultCase{Step::sync, "写入临时配置失败：", true, 1},
                                           FaultCase{Step::final_rename, "替换配置失败：", true, 1}),
                         // Named by place: the printed value would change from run to run.
                         [](const auto& case_info) { return "step_" + std::to_string(case_info.index); });

// With no old file there is nothing to back up, so the data folder must not even be created. The
// temporary file was already written when the rename failed, so an empty configuration folder
// shows that it was removed.
TEST_F(Replace, FinalRenameFailureWithoutAnOldFileLeavesNothing) {
  FaultyFileSystem fs(disk.fs, Step::final_rename);
  auto context = disk.context_on(fs);
  auto result = replace_config_file(context, "claude", target, "new");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), std::string("替换配置失败：") + testing::kInjected);
  EXPECT_TRUE(disk.names(config_dir).empty());
  EXPECT_FALSE(disk.exists(home + "/.local"));
}

// The umask, read through the file system, decides the folders made for the
// file: private when it would open them, and when it cannot be read.
TEST_F(Replace, TheUmaskIsTakenFromTheFileSystemAndAnUnknownOneCountsAsOpen) {
  // `mask` prepares the disk's umask and `made` is the mode the new folder must then have.
  struct Case {
    const char* name = nullptr;
    std::function<void(test::MemoryFileSystem&)> mask;
    unsigned made = 0;
  };
  // Under 022 a new folder gets 0777 less 022, which is 0755 and writable by the owner alone, so
  // it stays. Under 0 it would be 0777, so 0700 is used instead. An unreadable mask might be 0 and
  // gets the same answer.
  const Case cases[] = {
      {"read as 0", [](test::MemoryFileSystem& fs) { fs.set_umask(0); }, 0700},
      {"read as 022", [](test::MemoryFileSystem& fs) { fs.set_umask(022); }, 0755},
      {"unreadable", [](test::MemoryFileSystem& fs) { fs.fail(test::MemoryFileSystem::Step::creation_mask, ENOENT); },
       0700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new disk for each case: a folder made under the previous mask would be found existing and
    // would not show what this mask does.
    testing::MemoryHome fresh;
    c.mask(fresh.fs);
    ASSERT_TRUE(replace_config_file(fresh.context, "claude", fresh.home + "/.claude/settings.json", "{}"));
    EXPECT_EQ(fresh.mode_of(fresh.home + "/.claude"), c.made);
  }
}

// The backups hold the key: they are written only into a folder that only
// the user and root can change, checked on the resolved path.
TEST_F(Replace, BackupsGoOnlyIntoFoldersNobodyElseCanChange) {
  struct Case {
    const char* name;
    // Runs after the old configuration is written and before the replacement, so it can put links
    // and folders where the backups will go.
    std::function<void(test::MemoryFileSystem& files, const std::string& user_home)> arrange;
    bool xdg;              // XDG_DATA_HOME is /data
    std::string expected;  // empty: backed up
  };
  // The same opening words as when making the backup folder fails; the reason that follows names
  // the offending folder after links are resolved, for example /open and not ~/.local/share.
  const std::string refused = "创建备份目录失败：";
  // A folder others can write is refused because they could swap what is in it. The sticky bit
  // lifts this: in 01777 others may add entries but cannot rename or remove the user's, so that
  // row is backed up while plain 0777 is not.
  const std::vector<Case> cases = {
      {"the user's own folders", [](auto&, const std::string&) {}, false, ""},
      {"the data folder links to the user's own",
       [](auto& files, const std::string& user_home) {
         files.add_folder("/mine", 0700);
         files.add_link(user_home + "/.local/share", "/mine");
       },
       false, ""},
      {"the data folder links to a folder anyone may write",
       [](auto& files, const std::string& user_home) {
         files.add_folder("/open", 0777);
         files.add_link(user_home + "/.local/share", "/open");
       },
       false, refused + "文件夹 /open 可被其他用户写入"},
      {"~/.local links to another user's folder",
       [](auto& files, const std::string& user_home) {
         files.add_folder("/theirs", 0755);
         // The mode 0755 shuts out writes by others, so the owner alone is the reason for the
         // refusal: an owner can change the folder whatever its bits say.
         files.set_owner("/theirs", testing::MemoryHome::kUser + 1);
         files.add_link(user_home + "/.local", "/theirs");
       },
       false, refused + "文件夹 /theirs 不属于当前用户或 root"},
      {"the backup folder open to the group",
       [](auto& files, const std::string& user_home) {
         // The last folder of the path exists already with the group's write bit. It is refused as
         // found, not quietly narrowed to 0700.
         files.add_folder(user_home + "/.local/share/VELMAR Deruzev/backups/claude", 0770);
       },
       false, refused + "文件夹 /home/user/.local/share/VELMAR Deruzev/backups/claude 可被其他用户写入"},
      {"XDG_DATA_HOME anyone may write", [](auto& files, const std::string&) { files.add_folder("/data", 0777); }, true,
       refused + "文件夹 /data 可被其他用户写入"},
      {"XDG_DATA_HOME sticky", [](auto& files, const std::string&) { files.add_folder("/data", 01777); }, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::MemoryHome fresh;
    const std::string file = fresh.home + "/.claude/settings.json";
    fresh.fs.add_folder(fresh.home, 0700);
    fresh.write(file, "old");
    c.arrange(fresh.fs, fresh.home);
    if (c.xdg) fresh.context.xdg_data_home = "/data";
    auto replaced = replace_config_file(fresh.context, "claude", file, "new");
    // Success counts as the empty text, so one comparison covers both outcomes and a failure
    // prints the actual error.
    EXPECT_EQ(replaced ? std::string() : replaced.error(), c.expected);
    EXPECT_EQ(fresh.read(file), c.expected.empty() ? "new" : "old");
    EXPECT_EQ(fresh.names(fresh.home + "/.claude"), std::vector<std::string>{"settings.json"});
    // The search starts at the root because the links lead out of the home: a backup written
    // through one would lie in /open or /theirs.
    if (!c.expected.empty()) {
      // No backup anywhere.
      for (const std::string& name : fresh.tree("/")) EXPECT_EQ(name.find(".bak"), std::string::npos) << name;
    }
  }
}

// Folders that already exist are the user's and are not tightened; the private mode applies to
// those the replacement makes below them.
TEST_F(Replace, ExistingDataFolderKeepsItsBits) {
  disk.write(target, "old");
  disk.fs.add_folder(home + "/.local/share", 0755);
  disk.write(home + "/.local/share/other", "x");
  ASSERT_TRUE(replace_config_file(disk.context, "claude", target, "new"));
  EXPECT_EQ(disk.mode_of(home + "/.local/share"), 0755U);
  EXPECT_EQ(disk.mode_of(backups), 0700U);
}

TEST_F(Replace, BackupsFollowAnAbsoluteXdgDataHomeOnly) {
  disk.write(target, "old");
  disk.fs.add_folder("/data", 0700);
  disk.context.xdg_data_home = "/data";
  ASSERT_TRUE(replace_config_file(disk.context, "claude", target, "new"));
  EXPECT_EQ(disk.names("/data/VELMAR Deruzev/backups/claude").size(), 1U);
  EXPECT_FALSE(disk.exists(home + "/.local"));

  // A relative value is ignored and not resolved against the working directory, so the second
  // backup goes below the home. It holds "new", the text the first replacement wrote.
  disk.context.xdg_data_home = "relative/data";
  ASSERT_TRUE(replace_config_file(disk.context, "claude", target, "newer"));
  EXPECT_EQ(disk.names(backups).size(), 1U);
  EXPECT_EQ(disk.read(backups + "/" + disk.names(backups)[0]), "new");
}

// The data folder needs either a home or an absolute XDG_DATA_HOME. With neither, an existing file
// is not replaced, since its old text could not be kept; the last lines show that XDG_DATA_HOME
// alone is enough.
TEST_F(Replace, WithoutHomeOrDataFolderNoBackupCanBeMade) {
  disk.write(target, "old");
  disk.context.home.reset();
  auto result = replace_config_file(disk.context, "claude", target, "new");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "无法确定应用数据目录");
  EXPECT_EQ(disk.read(target), "old");
  EXPECT_EQ(disk.names(config_dir), std::vector<std::string>{"settings.json"});

  disk.fs.add_folder("/data", 0700);
  disk.context.xdg_data_home = "/data";
  EXPECT_TRUE(replace_config_file(disk.context, "claude", target, "new"));
}

// Neither path has a folder and a file name to split into, and the replacement needs both: the
// folder for its temporary file, the name for the backup.
TEST_F(Replace, TargetWithoutParentIsRefused) {
  for (const char* bad : {"", "/"}) {
    auto result = replace_config_file(disk.context, "claude", bad, "x");
    ASSERT_FALSE(result) << bad;
    EXPECT_EQ(result.error(), "配置路径无效");
  }
}

TEST_F(Replace, AFolderInThePlaceOfTheFileIsRefusedBeforeAnyChange) {
  // Writing a file below the target's path turns the target itself into a folder.
  disk.write(target + "/inside", "x");
  auto result = replace_config_file(disk.context, "claude", target, "new");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "现有配置不是普通文件，未进行覆盖");
  EXPECT_EQ(disk.names(target), std::vector<std::string>{"inside"});
  EXPECT_FALSE(disk.exists(home + "/.local"));
}

// A regular file where the tool's folder would be: nothing is there to read,
// and the folder cannot be made.
TEST_F(Replace, AFileInThePlaceOfTheToolsFolderIsNoFileAndNoFolder) {
  disk.write(config_dir, "mine");
  // Reading gives success with no content, not an error, so the obstacle is reported by the
  // replacement when it tries to make the folder. That step comes before the backups, hence no
  // ~/.local.
  auto current = read_existing_config(disk.fs, target);
  ASSERT_TRUE(current) << current.error();
  EXPECT_FALSE(current->has_value());
  auto result = replace_config_file(disk.context, "claude", target, "new");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("创建配置目录失败：")) << result.error();
  EXPECT_EQ(disk.read(config_dir), "mine");
  EXPECT_FALSE(disk.exists(home + "/.local"));
}

TEST_F(Replace, ANameThatIsNotUtf8BecomesConfig) {
  // The byte 0xff cannot occur in UTF-8. The whole name, extension included, becomes "config" in
  // the backup and the temporary file, while the target keeps its own bytes.
  const std::string odd = config_dir + "/\xff.json";
  disk.write(odd, "old");
  FaultyFileSystem fs(disk.fs);
  auto context = disk.context_on(fs);
  ASSERT_TRUE(replace_config_file(context, "claude", odd, "new"));
  EXPECT_EQ(disk.names(backups), std::vector<std::string>{"config." + stamp(0) + ".bak"});
  // The temporary file is gone after the rename, so its name is taken from the wrapper's record.
  // No step fails here; the wrapper is used just for that record.
  EXPECT_EQ(fs.created, std::vector<std::string>{".config." + stamp(1) + ".tmp"});
  EXPECT_EQ(disk.names(config_dir), std::vector<std::string>{"\xff.json"});
}

TEST(FileStamp, NanosecondsSinceTheEpochOrZeroBeforeIt) {
  test::MemoryFileSystem fs;
  // One second before the epoch is a negative count of nanoseconds. The stamp becomes "0", which
  // keeps a minus sign out of file names.
  ConfigContext context{fs,
                        [] { return std::chrono::system_clock::time_point(std::chrono::seconds(-1)); },
                        std::nullopt,
                        std::nullopt,
                        "",
                        "",
                        platform::linux_facts()};
  EXPECT_EQ(file_stamp(context), "0");
  // The digits are all different enough to show a loss of precision: rounding to microseconds
  // would end the stamp in 000.
  context.clock = [] {
    return std::chrono::system_clock::time_point(std::chrono::nanoseconds(1'234'567'890'123'456'789));
  };
  EXPECT_EQ(file_stamp(context), "1234567890123456789");
}

// On Linux 13 is EACCES and 28 is ENOSPC. The number stays in the text beside the system's
// description.
TEST(SystemErrorText, DescriptionAndNumber) {
  EXPECT_EQ(platform::system_error_text(13), "Permission denied (os error 13)");
  EXPECT_EQ(platform::system_error_text(28), "No space left on device (os error 28)");
}

// On the real disk: Claude's file in a temporary home.
class ReplaceOnDisk : public ::testing::Test {
 protected:
  TempDir dir;
  // The fixture does not create this folder. A test either makes it, with the mode it needs, or
  // leaves it to the replacement.
  std::string home = dir / "home";
  std::string config_dir = home + "/.claude";
  std::string target = config_dir + "/settings.json";
  std::string backups = home + "/.local/share/VELMAR Deruzev/backups/claude";
  testing::SteppingClock clock{kStart};
};

TEST_F(ReplaceOnDisk, NewFileIsCreatedOwnerOnlyWithoutBackup) {
  // With no mask, the kernel grants whatever mode is asked for, so the modes checked below are
  // those the replacement chose.
  ScopedUmask mask(0);
  FaultyFileSystem fs(platform::posix_file_system());
  auto context = testing::make_context(fs, clock, home);
  auto made = replace_config_file(context, "claude", target, "{}");
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, std::nullopt);  // no old file, no backup
  EXPECT_EQ(read_file(target), "{}");
  EXPECT_EQ(testing::mode_of(target), 0600U);
  // A umask that leaves new folders open to others does not apply to the
  // folder of a file that holds a key.
  EXPECT_EQ(testing::mode_of(config_dir), 0700U);
  EXPECT_EQ(list_dir(config_dir), std::vector<std::string>{"settings.json"});
  EXPECT_FALSE(testing::exists(home + "/.local"));
  EXPECT_EQ(fs.closed, 1);
  // Syncing the folder makes the rename itself last through a crash; syncing the file secures just
  // its content.
  EXPECT_EQ(fs.directory_syncs, 1);
}

// The new mode is the old one with the bits of group and others removed: 0644 and 0700 give 0600,
// 0755 gives 0700, and 0400 stays 0400 without gaining a write bit.
TEST_F(ReplaceOnDisk, ExistingFileAndItsBackupKeepOnlyTheOwnersBits) {
  ScopedUmask mask(0);
  // The old file's bits, then the bits of the new file and of its backup.
  const std::pair<mode_t, unsigned> cases[] = {{0644, 0600}, {0640, 0600}, {0600, 0600}, {0755, 0700}, {0400, 0400}};
  for (const auto& [before, after] : cases) {
    TempDir case_dir;
    const std::string case_home = case_dir / "home";
    const std::string file = case_home + "/.claude/settings.json";
    // The home folder is the user's alone (the backups go below it).
    ASSERT_EQ(::mkdir(case_home.c_str(), 0700), 0);
    testing::write_file(file, "old");
    ::chmod(file.c_str(), before);
    FaultyFileSystem fs(platform::posix_file_system());
    auto context = testing::make_context(fs, clock, case_home);
    ASSERT_TRUE(replace_config_file(context, "claude", file, "new"));
    EXPECT_EQ(read_file(file), "new");
    EXPECT_EQ(testing::mode_of(file), after) << std::oct << before;
    const std::string case_backups = case_home + "/.local/share/VELMAR Deruzev/backups/claude";
    // The fixture's clock runs on from case to case, so the stamp differs each time and the
    // backup's name is read from the folder.
    ASSERT_EQ(list_dir(case_backups).size(), 1U);
    const std::string backup = case_backups + "/" + list_dir(case_backups)[0];
    EXPECT_EQ(read_file(backup), "old");
    EXPECT_EQ(testing::mode_of(backup), after) << std::oct << before;
    // The backup folder and every folder made for it are private.
    for (const char* folder : {"/.local", "/.local/share", "/.local/share/VELMAR Deruzev",
                               "/.local/share/VELMAR Deruzev/backups", "/.local/share/VELMAR Deruzev/backups/claude"}) {
      EXPECT_EQ(testing::mode_of(case_home + folder), 0700U) << folder;
    }
  }
}

TEST_F(ReplaceOnDisk, NamesAlreadyTakenGetFreshOnesAndPlantedLinksAreNotFollowed) {
  testing::write_file(target, "old");
  testing::write_file(dir / "elsewhere", "untouched");
  // Links planted where the backup (first stamp) and the temporary file
  // (third stamp: the second went to the backup's retry) would go.
  testing::write_file(backups + "/keep", "");
  const std::string planted_backup = backups + "/settings.json." + stamp(0) + ".bak";
  const std::string planted_temporary = config_dir + "/.settings.json." + stamp(2) + ".tmp";
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), planted_backup.c_str()), 0);
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), planted_temporary.c_str()), 0);
  FaultyFileSystem fs(platform::posix_file_system());
  auto context = testing::make_context(fs, clock, home);
  auto replaced = replace_config_file(context, "claude", target, "new");
  ASSERT_TRUE(replaced) << replaced.error();
  // A taken name is retried with a new clock reading and the number of the retry. The backup tries
  // stamp 0, then stamp 1 with "-1"; the temporary file tries stamp 2, then stamp 3 with "-1".
  EXPECT_EQ(*replaced, backups + "/settings.json." + stamp(1) + "-1.bak");  // the backup it made
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(read_file(dir / "elsewhere"), "untouched");
  EXPECT_EQ(read_file(backups + "/settings.json." + stamp(1) + "-1.bak"), "old");
  // The planted link is still there: a name that was taken belongs to someone else and is not
  // cleared away.
  EXPECT_EQ(list_dir(config_dir), (std::vector<std::string>{".settings.json." + stamp(2) + ".tmp", "settings.json"}));
  EXPECT_EQ(fs.created, std::vector<std::string>{".settings.json." + stamp(3) + "-1.tmp"});
}

TEST_F(ReplaceOnDisk, OnlyARegularFileOfAConfigurationsSizeIsReplaced) {
  ::mkdir(home.c_str(), 0700);
  ::mkdir(config_dir.c_str(), 0700);
  // A plain open of a FIFO for reading waits until someone writes to it, so what the target is
  // matters before its content does.
  ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
  FaultyFileSystem fs(platform::posix_file_system());
  auto context = testing::make_context(fs, clock, home);
  auto result = replace_config_file(context, "claude", target, "new");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "现有配置不是普通文件，未进行覆盖");
  ::unlink(target.c_str());

  testing::write_file(target, "old");
  // Extends the three bytes of "old" with a hole to one byte over the limit, which sets the size
  // without writing that much data.
  ASSERT_EQ(::truncate(target.c_str(), static_cast<off_t>(kMaxConfigBytes + 1)), 0);
  result = replace_config_file(context, "claude", target, "new");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "现有配置超过 16 MiB，未进行覆盖");
  EXPECT_EQ(list_dir(config_dir), std::vector<std::string>{"settings.json"});
  EXPECT_FALSE(testing::exists(home + "/.local"));

  // Exactly the limit is still a configuration.
  ASSERT_EQ(::truncate(target.c_str(), static_cast<off_t>(kMaxConfigBytes)), 0);
  EXPECT_TRUE(replace_config_file(context, "claude", target, "new"));
}

TEST_F(ReplaceOnDisk, LargeFilesAreCopiedAndWrittenWhole) {
  std::string old_content;
  std::string new_content;
  for (int i = 0; i < 300'000; ++i) {
    // The pattern repeats every 251 bytes, which does not fit blocks of a power of two. A lost
    // block of 4096 would shift the rest by 80 places (4096 less 16 times 251) and show up. Zero
    // bytes and bytes above 127 occur as well.
    old_content += static_cast<char>(i % 251);
    new_content += static_cast<char>((i * 7) % 253);
  }
  testing::write_file(target, old_content);
  FaultyFileSystem fs(platform::posix_file_system());
  auto context = testing::make_context(fs, clock, home);
  ASSERT_TRUE(replace_config_file(context, "claude", target, new_content));
  EXPECT_EQ(read_file(target), new_content);
  EXPECT_EQ(read_file(backups + "/settings.json." + stamp(0) + ".bak"), old_content);
}

// A folder keeps the mode the mask gives unless group or others could write to it. Mask 02 would
// give 0775 and 020 would give 0757, so both become 0700; 027 gives 0750, which nobody else can
// write, and stays.
TEST_F(ReplaceOnDisk, NewConfigFoldersArePrivateWhenTheUmaskWouldOpenThem) {
  // The real umask, then the modes of the folders made for the file.
  const std::pair<mode_t, unsigned> cases[] = {{0, 0700},   {02, 0700},  {020, 0700}, {007, 0700},
                                               {022, 0755}, {027, 0750}, {077, 0700}};
  for (const auto& [umask, made] : cases) {
    // Printed in decimal: mask 022 appears as 18 and 077 as 63.
    SCOPED_TRACE(std::to_string(umask));
    TempDir case_dir;
    const std::string file = case_dir / "home/.config/tool/settings.json";
    FaultyFileSystem fs(platform::posix_file_system());
    auto context = testing::make_context(fs, clock, case_dir / "home");
    {
      // The block limits the mask to the replacement, so the temporary folder of the next case is
      // made under the usual one.
      ScopedUmask mask(umask);
      ASSERT_TRUE(replace_config_file(context, "claude", file, "{}"));
    }
    // The home is missing too, so all three levels are made by the replacement and the rule must
    // hold for each, not just the last.
    for (const char* folder : {"home", "home/.config", "home/.config/tool"}) {
      EXPECT_EQ(testing::mode_of(case_dir / folder), made) << folder;
    }
    EXPECT_EQ(testing::mode_of(file), 0600U);
  }
}

TEST_F(ReplaceOnDisk, SymbolicLinkIsReplacedAndItsFileLeftAlone) {
  testing::write_file(dir / "real/settings.json", "linked");
  ::mkdir(home.c_str(), 0700);
  ::mkdir(config_dir.c_str(), 0700);
  ASSERT_EQ(::symlink((dir / "real/settings.json").c_str(), target.c_str()), 0);
  FaultyFileSystem fs(platform::posix_file_system());
  auto context = testing::make_context(fs, clock, home);
  ASSERT_TRUE(replace_config_file(context, "claude", target, "new"));
  struct stat st {};
  // lstat looks at the entry itself; stat would follow a link that was still there and report a
  // regular file all the same.
  ASSERT_EQ(::lstat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(read_file(dir / "real/settings.json"), "linked");
  // The old content is read through the link, so the backup holds the text the tool was using and
  // not a copy of the link.
  EXPECT_EQ(read_file(backups + "/settings.json." + stamp(0) + ".bak"), "linked");
  EXPECT_EQ(list_dir(config_dir), std::vector<std::string>{"settings.json"});
}

}  // namespace
}  // namespace velmar::toolconfig
