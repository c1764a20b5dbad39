// Safe replacement: every step made to fail in turn, and the success paths.

#include "native/toolconfig/replace.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

constexpr std::int64_t kStart = 1'700'000'000'000'000'000;

std::string stamp(std::int64_t offset) { return std::to_string(kStart + offset); }

// Sets the umask for one test and puts the old one back.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

class Replace : public ::testing::Test {
 protected:
  TempDir dir;
  std::string home = dir / "home";
  std::string config_dir = home + "/.claude";
  std::string target = config_dir + "/settings.json";
  std::string backups = home + "/.local/share/VELMAR Deruzev/backups/claude";
  testing::SteppingClock clock{kStart};
};

struct FaultCase {
  Step step;
  std::string text;
  bool backup_folder;
  int backups;
};

class ReplaceFault : public Replace, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ReplaceFault, ExistingTargetKeepsItsOldContent) {
  const FaultCase& c = GetParam();
  testing::write_file(target, "old");
  ::chmod(target.c_str(), 0640);
  FaultyFileSystem fs(c.step);
  auto context = testing::make_context(fs, clock, home);

  auto result = replace_config_file(context, "claude", target, "new content");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), c.text + testing::kInjected);
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(testing::mode_of(target), 0640U);

  // No temporary file is left behind: it would hold the new key.
  EXPECT_EQ(list_dir(config_dir), std::vector<std::string>{"settings.json"});

  EXPECT_EQ(testing::exists(backups), c.backup_folder);
  if (c.backups == 1) {
    EXPECT_EQ(list_dir(backups), std::vector<std::string>{"settings.json." + stamp(0) + ".bak"});
    EXPECT_EQ(read_file(backups + "/settings.json." + stamp(0) + ".bak"), "old");
  } else {
    EXPECT_TRUE(list_dir(backups).empty());
  }
  // The descriptor opened in the temporary-file step is closed on every path.
  const bool opened = c.step != Step::config_dir && c.step != Step::backup_dir && c.step != Step::copy &&
                      c.step != Step::backup_sync && c.step != Step::create_temp;
  EXPECT_EQ(fs.closed, opened ? 1 : 0);
}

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

TEST_F(Replace, FinalRenameFailureWithoutAnOldFileLeavesNothing) {
  FaultyFileSystem fs(Step::final_rename);
  auto context = testing::make_context(fs, clock, home);
  auto result = replace_config_file(context, "claude", target, "new");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), std::string("替换配置失败：") + testing::kInjected);
  EXPECT_TRUE(list_dir(config_dir).empty());
  EXPECT_FALSE(testing::exists(home + "/.local"));
}

TEST_F(Replace, NewFileIsCreatedOwnerOnlyWithoutBackup) {
  ScopedUmask mask(0);
  FaultyFileSystem fs;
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
  EXPECT_EQ(fs.directory_syncs, 1);
}

TEST_F(Replace, ExistingFileAndItsBackupKeepOnlyTheOwnersBits) {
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
    FaultyFileSystem fs;
    auto context = testing::make_context(fs, clock, case_home);
    ASSERT_TRUE(replace_config_file(context, "claude", file, "new"));
    EXPECT_EQ(read_file(file), "new");
    EXPECT_EQ(testing::mode_of(file), after) << std::oct << before;
    const std::string case_backups = case_home + "/.local/share/VELMAR Deruzev/backups/claude";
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

TEST_F(Replace, NamesAlreadyTakenGetFreshOnesAndPlantedLinksAreNotFollowed) {
  testing::write_file(target, "old");
  testing::write_file(dir / "elsewhere", "untouched");
  // Links planted where the backup (first stamp) and the temporary file
  // (third stamp: the second went to the backup's retry) would go.
  testing::write_file(backups + "/keep", "");
  const std::string planted_backup = backups + "/settings.json." + stamp(0) + ".bak";
  const std::string planted_temporary = config_dir + "/.settings.json." + stamp(2) + ".tmp";
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), planted_backup.c_str()), 0);
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), planted_temporary.c_str()), 0);
  FaultyFileSystem fs;
  auto context = testing::make_context(fs, clock, home);
  auto replaced = replace_config_file(context, "claude", target, "new");
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(*replaced, backups + "/settings.json." + stamp(1) + "-1.bak");  // the backup it made
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(read_file(dir / "elsewhere"), "untouched");
  EXPECT_EQ(read_file(backups + "/settings.json." + stamp(1) + "-1.bak"), "old");
  EXPECT_EQ(list_dir(config_dir), (std::vector<std::string>{".settings.json." + stamp(2) + ".tmp", "settings.json"}));
  EXPECT_EQ(fs.created, std::vector<std::string>{".settings.json." + stamp(3) + "-1.tmp"});
}

TEST_F(Replace, OnlyARegularFileOfAConfigurationsSizeIsReplaced) {
  ::mkdir(home.c_str(), 0700);
  ::mkdir(config_dir.c_str(), 0700);
  ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
  FaultyFileSystem fs;
  auto context = testing::make_context(fs, clock, home);
  auto result = replace_config_file(context, "claude", target, "new");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "现有配置不是普通文件，未进行覆盖");
  ::unlink(target.c_str());

  testing::write_file(target, "old");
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

TEST_F(Replace, LargeFilesAreCopiedAndWrittenWhole) {
  std::string old_content;
  std::string new_content;
  for (int i = 0; i < 300'000; ++i) {
    old_content += static_cast<char>(i % 251);
    new_content += static_cast<char>((i * 7) % 253);
  }
  testing::write_file(target, old_content);
  FaultyFileSystem fs;
  auto context = testing::make_context(fs, clock, home);
  ASSERT_TRUE(replace_config_file(context, "claude", target, new_content));
  EXPECT_EQ(read_file(target), new_content);
  EXPECT_EQ(read_file(backups + "/settings.json." + stamp(0) + ".bak"), old_content);
}

TEST_F(Replace, NewConfigFoldersArePrivateWhenTheUmaskWouldOpenThem) {
  // The real umask, then the modes of the folders made for the file.
  const std::pair<mode_t, unsigned> cases[] = {{0, 0700},   {02, 0700},  {020, 0700}, {007, 0700},
                                               {022, 0755}, {027, 0750}, {077, 0700}};
  for (const auto& [umask, made] : cases) {
    SCOPED_TRACE(std::to_string(umask));
    TempDir case_dir;
    const std::string file = case_dir / "home/.config/tool/settings.json";
    FaultyFileSystem fs;
    auto context = testing::make_context(fs, clock, case_dir / "home");
    {
      ScopedUmask mask(umask);
      ASSERT_TRUE(replace_config_file(context, "claude", file, "{}"));
    }
    for (const char* folder : {"home", "home/.config", "home/.config/tool"}) {
      EXPECT_EQ(testing::mode_of(case_dir / folder), made) << folder;
    }
    EXPECT_EQ(testing::mode_of(file), 0600U);
  }
}

// Reads the umask as the test says.
class MaskFileSystem final : public velmar::test::ForwardingFileSystem {
 public:
  explicit MaskFileSystem(FileResult<unsigned> mask) : mask_(std::move(mask)) {}
  FileResult<unsigned> creation_mask() override { return mask_; }

 private:
  FileResult<unsigned> mask_;
};

TEST_F(Replace, TheUmaskIsTakenFromTheFileSystemAndAnUnknownOneCountsAsOpen) {
  ScopedUmask mask(022);
  struct Case {
    const char* name = nullptr;
    platform::FileResult<unsigned> read = 0U;
    unsigned made = 0;
  };
  const Case cases[] = {
      {"read as 0", 0U, 0700},
      {"read as 022", 022U, 0755},
      {"unreadable", velmar::test::file_failure("no /proc"), 0700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir case_dir;
    MaskFileSystem fs(c.read);
    auto context = testing::make_context(fs, clock, case_dir / "home");
    ASSERT_TRUE(replace_config_file(context, "claude", case_dir / "home/.claude/settings.json", "{}"));
    EXPECT_EQ(testing::mode_of(case_dir / "home/.claude"), c.made);
  }
}

// The backups hold the key: they are written only into a folder that only
// the user and root can change, checked on the resolved path.
TEST_F(Replace, BackupsGoOnlyIntoFoldersNobodyElseCanChange) {
  struct Case {
    const char* name;
    std::function<void(const std::string& root, velmar::test::ForeignOwnerFileSystem& files)> arrange;
    bool xdg;              // XDG_DATA_HOME is @/data
    std::string expected;  // "@" is the temporary folder; empty: backed up
  };
  auto folder = [](const std::string& path, unsigned mode) {
    velmar::test::make_dirs(path);
    ::chmod(path.c_str(), mode);
  };
  auto link = [](const std::string& to, const std::string& name) {
    velmar::test::make_dirs(name.substr(0, name.rfind('/')));
    ASSERT_EQ(::symlink(to.c_str(), name.c_str()), 0);
  };
  const std::string refused = "创建备份目录失败：";
  const std::vector<Case> cases = {
      {"the user's own folders", [](const std::string&, auto&) {}, false, ""},
      {"the data folder links to the user's own",
       [&](const std::string& root, auto&) {
         folder(root + "/mine", 0700);
         link(root + "/mine", root + "/home/.local/share");
       },
       false, ""},
      {"the data folder links to a folder anyone may write",
       [&](const std::string& root, auto&) {
         folder(root + "/open", 0777);
         link(root + "/open", root + "/home/.local/share");
       },
       false, refused + "文件夹 @/open 可被其他用户写入"},
      {"~/.local links to another user's folder",
       [&](const std::string& root, auto& files) {
         folder(root + "/theirs", 0755);
         files.foreign = {root + "/theirs"};
         link(root + "/theirs", root + "/home/.local");
       },
       false, refused + "文件夹 @/theirs 不属于当前用户或 root"},
      {"the backup folder open to the group",
       [&](const std::string& root, auto&) {
         folder(root + "/home/.local/share/VELMAR Deruzev/backups/claude", 0700);
         ::chmod((root + "/home/.local/share/VELMAR Deruzev/backups/claude").c_str(), 0770);
       },
       false, refused + "文件夹 @/home/.local/share/VELMAR Deruzev/backups/claude 可被其他用户写入"},
      {"XDG_DATA_HOME anyone may write", [&](const std::string& root, auto&) { folder(root + "/data", 0777); }, true,
       refused + "文件夹 @/data 可被其他用户写入"},
      {"XDG_DATA_HOME sticky", [&](const std::string& root, auto&) { folder(root + "/data", 01777); }, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir case_dir;
    velmar::test::ForeignOwnerFileSystem files;
    auto root = files.resolve(case_dir.path());
    ASSERT_TRUE(root);
    const std::string file = *root + "/home/.claude/settings.json";
    ASSERT_EQ(::mkdir((*root + "/home").c_str(), 0700), 0);
    testing::write_file(file, "old");
    c.arrange(*root, files);
    auto context = testing::make_context(files, clock, *root + "/home");
    if (c.xdg) context.xdg_data_home = *root + "/data";
    auto replaced = replace_config_file(context, "claude", file, "new");
    std::string expected = c.expected;
    if (const auto at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, *root);
    EXPECT_EQ(replaced ? std::string() : replaced.error(), expected);
    EXPECT_EQ(read_file(file), expected.empty() ? "new" : "old");
    EXPECT_EQ(list_dir(*root + "/home/.claude"), std::vector<std::string>{"settings.json"});
    if (!expected.empty()) {
      // No backup anywhere.
      for (const std::string& name : testing::list_tree(*root)) {
        EXPECT_EQ(name.find(".bak"), std::string::npos) << name;
      }
    }
  }
}

TEST_F(Replace, ExistingDataFolderKeepsItsBits) {
  testing::write_file(target, "old");
  testing::write_file(home + "/.local/share/other", "x");
  ::chmod((home + "/.local/share").c_str(), 0755);
  FaultyFileSystem fs;
  auto context = testing::make_context(fs, clock, home);
  ASSERT_TRUE(replace_config_file(context, "claude", target, "new"));
  EXPECT_EQ(testing::mode_of(home + "/.local/share"), 0755U);
  EXPECT_EQ(testing::mode_of(backups), 0700U);
}

TEST_F(Replace, BackupsFollowAnAbsoluteXdgDataHomeOnly) {
  testing::write_file(target, "old");
  FaultyFileSystem fs;
  auto context = testing::make_context(fs, clock, home);
  context.xdg_data_home = dir / "data";
  ASSERT_TRUE(replace_config_file(context, "claude", target, "new"));
  EXPECT_EQ(list_dir(dir / "data/VELMAR Deruzev/backups/claude").size(), 1U);
  EXPECT_FALSE(testing::exists(home + "/.local"));

  context.xdg_data_home = "relative/data";
  ASSERT_TRUE(replace_config_file(context, "claude", target, "newer"));
  EXPECT_EQ(list_dir(backups).size(), 1U);
  EXPECT_EQ(read_file(backups + "/" + list_dir(backups)[0]), "new");
}

TEST_F(Replace, WithoutHomeOrDataFolderNoBackupCanBeMade) {
  testing::write_file(target, "old");
  FaultyFileSystem fs;
  auto context = testing::make_context(fs, clock, home);
  context.home.reset();
  auto result = replace_config_file(context, "claude", target, "new");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "无法确定应用数据目录");
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(list_dir(config_dir), std::vector<std::string>{"settings.json"});

  context.xdg_data_home = dir / "data";
  EXPECT_TRUE(replace_config_file(context, "claude", target, "new"));
}

TEST_F(Replace, TargetWithoutParentIsRefused) {
  FaultyFileSystem fs;
  auto context = testing::make_context(fs, clock, home);
  for (const char* bad : {"", "/"}) {
    auto result = replace_config_file(context, "claude", bad, "x");
    ASSERT_FALSE(result) << bad;
    EXPECT_EQ(result.error(), "配置路径无效");
  }
}

TEST_F(Replace, SymbolicLinkIsReplacedAndItsFileLeftAlone) {
  testing::write_file(dir / "real/settings.json", "linked");
  ::mkdir(home.c_str(), 0700);
  ::mkdir(config_dir.c_str(), 0700);
  ASSERT_EQ(::symlink((dir / "real/settings.json").c_str(), target.c_str()), 0);
  FaultyFileSystem fs;
  auto context = testing::make_context(fs, clock, home);
  ASSERT_TRUE(replace_config_file(context, "claude", target, "new"));
  struct stat st {};
  ASSERT_EQ(::lstat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(read_file(dir / "real/settings.json"), "linked");
  EXPECT_EQ(read_file(backups + "/settings.json." + stamp(0) + ".bak"), "linked");
  EXPECT_EQ(list_dir(config_dir), std::vector<std::string>{"settings.json"});
}

TEST_F(Replace, AFolderInThePlaceOfTheFileIsRefusedBeforeAnyChange) {
  testing::write_file(target + "/inside", "x");
  FaultyFileSystem fs;
  auto context = testing::make_context(fs, clock, home);
  auto result = replace_config_file(context, "claude", target, "new");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "现有配置不是普通文件，未进行覆盖");
  EXPECT_EQ(list_dir(target), std::vector<std::string>{"inside"});
  EXPECT_FALSE(testing::exists(home + "/.local"));
}

// A regular file where the tool's folder would be: nothing is there to read,
// and the folder cannot be made.
TEST_F(Replace, AFileInThePlaceOfTheToolsFolderIsNoFileAndNoFolder) {
  testing::write_file(config_dir, "mine");
  FaultyFileSystem fs;
  auto context = testing::make_context(fs, clock, home);
  auto current = read_existing_config(fs, target);
  ASSERT_TRUE(current) << current.error();
  EXPECT_FALSE(current->has_value());
  auto result = replace_config_file(context, "claude", target, "new");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("创建配置目录失败：")) << result.error();
  EXPECT_EQ(read_file(config_dir), "mine");
  EXPECT_FALSE(testing::exists(home + "/.local"));
}

TEST_F(Replace, ANameThatIsNotUtf8BecomesConfig) {
  const std::string odd = config_dir + "/\xff.json";
  testing::write_file(odd, "old");
  FaultyFileSystem fs;
  auto context = testing::make_context(fs, clock, home);
  ASSERT_TRUE(replace_config_file(context, "claude", odd, "new"));
  EXPECT_EQ(list_dir(backups), std::vector<std::string>{"config." + stamp(0) + ".bak"});
  EXPECT_EQ(fs.created, std::vector<std::string>{".config." + stamp(1) + ".tmp"});
  EXPECT_EQ(list_dir(config_dir), std::vector<std::string>{"\xff.json"});
}

TEST(FileStamp, NanosecondsSinceTheEpochOrZeroBeforeIt) {
  FaultyFileSystem fs;
  ConfigContext context{fs,
                        [] { return std::chrono::system_clock::time_point(std::chrono::seconds(-1)); },
                        std::nullopt,
                        std::nullopt,
                        "",
                        "",
                        platform::linux_facts()};
  EXPECT_EQ(file_stamp(context), "0");
  context.clock = [] {
    return std::chrono::system_clock::time_point(std::chrono::nanoseconds(1'234'567'890'123'456'789));
  };
  EXPECT_EQ(file_stamp(context), "1234567890123456789");
}

TEST(SystemErrorText, DescriptionAndNumber) {
  EXPECT_EQ(platform::system_error_text(13), "Permission denied (os error 13)");
  EXPECT_EQ(platform::system_error_text(28), "No space left on device (os error 28)");
}

}  // namespace
}  // namespace velmar::toolconfig
