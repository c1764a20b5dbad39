// Where install_tool and uninstall_tool send npm: the global prefix npm names
// when this user may write there, else the per-user prefix ~/.local. Fake npm
// scripts answer `npm prefix --global`; which folders are writable is decided
// by the test (a root-run test could write anywhere).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>

#include "native/platform/posix/posix_file_system.hpp"
#include "native/platform/posix/spawn_process_runner.hpp"
#include "native/support/path.hpp"
#include "native/tools/install.hpp"
#include "tests/support/forwarding_file_system.hpp"
#include "tests/support/sandbox.hpp"

namespace velmar::testing {
namespace {

// Every call succeeds without doing anything. uninstall_tool requires a launcher, while the tests
// here look at the npm command it runs.
class NoLauncher final : public platform::Launcher {
 public:
  Status open_url(const std::string&) override { return {}; }
  Status reveal_in_file_manager(const std::string&) override { return {}; }
  Status open_application(const std::string&) override { return {}; }
  Status open_in_terminal(const std::string&, const std::string&) override { return {}; }
};

// Folders under any of `denied` (component-wise) are not writable; every
// other folder is.
tools::InstallSystem system_denying(std::vector<std::string> denied,
                                    std::chrono::milliseconds limit = tools::kPrefixQueryLimit) {
  tools::InstallSystem system;
  system.prefix_query_limit = limit;
  // The list is moved into the function object, which is called long after this function has
  // returned. The answer depends on the path alone, not on real permissions.
  system.can_write = [denied = std::move(denied)](const std::string& folder) {
    for (const std::string& no : denied) {
      auto a = path::components(no);
      auto b = path::components(folder);
      // Denying /a/b covers /a/b and /a/b/c but not /a/bc, and not the parent /a. The size check
      // comes first because std::equal would otherwise read past the end of a shorter path.
      if (b.size() >= a.size() && std::equal(a.begin(), a.end(), b.begin())) return false;
    }
    return true;
  };
  return system;
}

// The mask keeps the permission, set-id and sticky bits and drops the file type. A path that
// cannot be read gives -1, which equals no real mode. Links are followed.
int mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

int current_umask() {
  // The umask can be read only by setting it, so a value is put in for a moment and the old one
  // restored at once. It belongs to the whole process.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return static_cast<int>(mask);
}

// A sandbox with a fake npm whose `prefix --global` runs `prefix_body` and
// whose other runs record their arguments (one a line) and print a line.
struct NpmBox {
  // The sandbox has to stay the first member, because the initializers below use its folders.
  Sandbox box;
  fs::path system = box.root() / "system";  // npm's global prefix
  fs::path record = box.root() / "npm-record";
  platform::Environment env{box.home().string(), box.bin().string(), box.tmp().string(), std::nullopt};
  // A real runner: the fake npm is started as a process, so its output, exit code and run time all
  // take effect.
  platform::SpawnProcessRunner runner;

  // A given body must end with a newline, because "exit 0" is appended right after it. A body that
  // exits by itself never gets that far.
  explicit NpmBox(const std::string& prefix_body = "") {
    Sandbox::make_dir(system / "lib" / "node_modules");
    Sandbox::make_dir(system / "bin");
    // The prefix query leaves before the recording line, so only an install or uninstall writes
    // the record. Each such run overwrites the one before.
    Sandbox::write_script(box.bin() / "npm",
                          "#!/bin/sh\nif [ \"$1\" = prefix ]; then\n" +
                              (prefix_body.empty() ? "echo '" + system.string() + "'\n" : prefix_body) +
                              "exit 0\nfi\nprintf '%s\\n' \"$@\" > '" + record.string() +
                              "'\necho 'added 1 package in 1s'\n");
  }
  [[nodiscard]] fs::path local() const { return box.home() / ".local"; }
  // The placeholder lets a test state that npm was asked for its prefix at most, and never told to
  // change anything.
  [[nodiscard]] std::string recorded() const { return fs::exists(record) ? Sandbox::read(record) : "(npm not run)"; }
};

// Compared character by character with the details of the result, so a change to the application's
// wording has to be made here too.
const std::string kHint =
    "~/.local/bin 不在本应用启动时的 PATH 中。本应用可以直接启动该工具；若要在终端中直接输入命令，"
    "请在 ~/.profile 末尾加入一行 export PATH=\"$HOME/.local/bin:$PATH\"，重新登录后生效";

TEST(NpmPrefix, WritableGlobalPrefixInstallsAsBefore) {
  NpmBox npm;
  // With nothing denied, the prefix that the fake npm names is taken.
  auto result = tools::install_tool("codex", npm.env, platform::linux_facts(), platform::posix_file_system(),
                                    npm.runner, system_denying({}));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->message, "Codex 命令行 安装完成");
  EXPECT_EQ(result->details, "added 1 package in 1s");
  // No --prefix argument appears: npm is left to use its own global prefix.
  EXPECT_EQ(npm.recorded(), "install\n--global\n@openai/codex\n");
  EXPECT_FALSE(fs::exists(npm.local()));
}

// The two cases differ in whether ~/.local/bin is already on PATH, which decides if the user gets
// the hint, and in whether the folders must be created first.
TEST(NpmPrefix, UnwritableGlobalPrefixInstallsIntoTheHomeFolder) {
  struct Case {
    const char* name;
    bool local_bin_on_path;
    bool local_exists;
    std::optional<std::string> details;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"not on PATH, new folders", false, false, kHint + "\nadded 1 package in 1s",
       "Codex 命令行 安装完成（命令位于 ~/.local/bin；该目录不在 PATH 中，在终端中使用前请把它加入 PATH，见 "
       "~/.profile）"},
      {"on PATH, folders there", true, true, "added 1 package in 1s", "Codex 命令行 安装完成（命令位于 ~/.local/bin）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NpmBox npm;
    if (c.local_exists) Sandbox::make_dir(npm.local() / "bin");
    // The entry is added with a trailing slash, and the expected message has no hint. The PATH
    // check must therefore treat "bin/" and "bin" as the same folder.
    if (c.local_bin_on_path) {
      // Appended piece by piece: GCC 12 at -O3 takes `":" + path.string()`
      // for an overlapping copy (-Wrestrict).
      *npm.env.path += ':';
      *npm.env.path += (npm.local() / "bin/").string();
    }
    // The system prefix and an unrelated folder are not writable.
    auto result = tools::install_tool("codex", npm.env, platform::linux_facts(), platform::posix_file_system(),
                                      npm.runner, system_denying({npm.system.string(), "/nonexistent"}));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->message, c.message);
    EXPECT_EQ(result->details, c.details);
    // The per-user prefix is passed explicitly, between --global and the package name.
    EXPECT_EQ(npm.recorded(), "install\n--global\n--prefix\n" + npm.local().string() + "\n@openai/codex\n");
    if (!c.local_exists) {
      // New folders: ~/.local private, ~/.local/bin as usual for a bin folder
      // (less what the umask takes away).
      EXPECT_EQ(mode_of(npm.local()), 0700);
      // With a umask of 027, for example, 0755 becomes 0750.
      EXPECT_EQ(mode_of(npm.local() / "bin"), 0755 & ~current_umask());
    }
  }
}

// The first three cases have an unwritable global prefix and no usable home. The rest fail
// earlier, because npm gives no usable answer about its prefix.
TEST(NpmPrefix, NoWayToInstallIsAClearErrorAndCreatesNothing) {
  struct Case {
    const char* name;
    std::string prefix_body;  // empty: answers the unwritable system prefix
    // Without a value the sandbox's own home folder is kept.
    std::optional<std::string> home;
    bool home_writable;
    std::string expected;  // "@" stands for the sandbox's root
  };
  const std::string refused = "Codex 命令行 安装失败：当前用户无权写入 npm 的全局安装位置 @/system";
  // A failing query contributes npm's error output to the message, and a relative answer is quoted
  // as it is. In the hanging case exec turns the shell into sleep, so ending the npm process ends
  // the sleep as well.
  const std::vector<Case> cases = {
      {"home folder missing", "", "@/no-such-home", true, refused + "，也没有可用的用户主目录"},
      {"home folder relative", "", "home", true, refused + "，也没有可用的用户主目录"},
      {"home folder not writable", "", std::nullopt, false, refused + "，也无权写入 @/home/.local"},
      {"prefix query fails", "echo 'npm error could not read config' >&2\nexit 1\n", std::nullopt, true,
       "Codex 命令行 安装失败：无法确定 npm 的全局安装位置：npm error could not read config"},
      {"prefix query prints nothing", "exit 0\n", std::nullopt, true,
       "Codex 命令行 安装失败：无法确定 npm 的全局安装位置："},
      {"prefix is not absolute", "echo 'usr/local'\n", std::nullopt, true,
       "Codex 命令行 安装失败：无法确定 npm 的全局安装位置：usr/local"},
      {"prefix query hangs", "exec /bin/sleep 30\n", std::nullopt, true,
       "Codex 命令行 安装失败：无法确定 npm 的全局安装位置：npm 在 1 秒内没有回答"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NpmBox npm(c.prefix_body);
    const std::string root = npm.box.root().string();
    auto at_root = [&root](std::string text) {
      // The search resumes behind the inserted text, so an "@" within the root path itself is not
      // replaced again. With root /tmp/a, "@/x" becomes "/tmp/a/x" and the search goes on at index
      // 6.
      for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + root.size())) {
        text.replace(at, 1, root);
      }
      return text;
    };
    // The value "home" holds no "@" and so stays relative, as its case needs.
    if (c.home) npm.env.home = at_root(*c.home);
    std::vector<std::string> denied{npm.system.string()};
    if (!c.home_writable) denied.push_back(npm.box.home().string());
    const auto started = std::chrono::steady_clock::now();
    auto result = tools::install_tool("codex", npm.env, platform::linux_facts(), platform::posix_file_system(),
                                      npm.runner, system_denying(denied, std::chrono::milliseconds(1000)));
    // The hanging script would sleep for 30 seconds and the limit is 1 second. A bound of 20
    // leaves room for a slow machine and still proves that the query was cut off.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), at_root(c.expected));
    EXPECT_EQ(npm.recorded(), "(npm not run)");
    // A refused install must leave the home folder as it was, without a half-made ~/.local in it.
    EXPECT_TRUE(Sandbox::list(npm.box.home()).empty());
    EXPECT_FALSE(fs::exists(npm.box.root() / "no-such-home"));
  }
}

// What npm puts into a prefix is started later: a prefix that someone else
// could change is not used. The global one is passed over as if it were not
// writable, the per-user one refuses the install.
TEST(NpmPrefix, AGlobalPrefixOthersCouldChangeIsPassedOver) {
  struct Case {
    const char* name;
    // Prepares the folders, or the list of those to be treated as another user's, before the
    // install runs. The list stands in for a real change of owner.
    std::function<void(NpmBox& npm, test::ForeignOwnerFileSystem& files)> arrange;
    // True when the install stays in the global prefix, false when it moves to ~/.local.
    bool global;
  };
  auto chmod = [](const fs::path& folder, unsigned mode) {
    // Replacing the mode sets exactly these bits. The umask plays no part, unlike when a folder is
    // created.
    fs::permissions(folder, static_cast<fs::perms>(mode), fs::perm_options::replace);
  };
  // Mode 01777 passes while 0777 does not: in a sticky folder, other users cannot rename or delete
  // entries they do not own. Write permission for the group alone is already enough to pass a
  // folder over.
  const std::vector<Case> cases = {
      {"the user's own", [](NpmBox&, auto&) {}, true},
      {"sticky folders", [&](NpmBox& npm, auto&) { chmod(npm.system / "bin", 01777); }, true},
      {"node_modules anyone may write", [&](NpmBox& npm, auto&) { chmod(npm.system / "lib/node_modules", 0777); },
       false},
      {"bin writable by the group", [&](NpmBox& npm, auto&) { chmod(npm.system / "bin", 0775); }, false},
      {"another user's prefix", [](NpmBox& npm, auto& files) { files.foreign = {fs::canonical(npm.system)}; }, false},
      {"node_modules missing in another user's lib",
       [](NpmBox& npm, auto& files) {
         // With node_modules gone, the folder it would be made in is what counts, and that one
         // belongs to someone else.
         fs::remove(npm.system / "lib/node_modules");
         files.foreign = {fs::canonical(npm.system / "lib")};
       },
       false},
  };
  ::umask(022);
  // The umask set above matters to every case. Under 002 the sandbox's folders would be created as
  // 0775, and even the user's own prefix would be passed over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new box for each case, since changed modes and removed folders would otherwise carry over
    // to the next.
    NpmBox npm;
    test::ForeignOwnerFileSystem files;
    c.arrange(npm, files);
    // Every folder may be written.
    auto result = tools::install_tool("codex", npm.env, platform::linux_facts(), files, npm.runner, system_denying({}));
    // Passing over the global prefix is no error: the install still succeeds, only in the other
    // place.
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(npm.recorded(), c.global ? "install\n--global\n@openai/codex\n"
                                       : "install\n--global\n--prefix\n" + npm.local().string() + "\n@openai/codex\n");
    // ~/.local/bin exists exactly when the per-user prefix was used, so a global install leaves no
    // trace in the home folder.
    EXPECT_EQ(fs::exists(npm.local() / "bin"), !c.global);
  }
}

TEST(NpmPrefix, AHomePrefixOthersCouldChangeRefusesTheInstall) {
  struct Case {
    const char* name;
    std::function<void(NpmBox& npm, test::ForeignOwnerFileSystem& files)> arrange;
    std::string expected;  // "@" is the sandbox's root; empty: installed into ~/.local
  };
  auto chmod = [](const fs::path& folder, unsigned mode) {
    fs::permissions(folder, static_cast<fs::perms>(mode), fs::perm_options::replace);
  };
  // The mode is set after the folder is made, because creation is subject to the umask and would
  // take the write bits away.
  auto open_folder = [&](NpmBox& npm) {
    fs::path open = Sandbox::make_dir(npm.box.root() / "open");
    chmod(open, 0777);
    return open;
  };
  const std::string refused = "Codex 命令行 安装失败：";
  // The messages name the folder a link leads to, not the link: ~/.local pointing to "open" is
  // reported as @/open. A link is no reason for refusal in itself, as the first case shows.
  const std::vector<Case> cases = {
      {"~/.local links to the user's own folder",
       [](NpmBox& npm, auto&) {
         fs::create_symlink(Sandbox::make_dir(npm.box.root() / "dotfiles/local"), npm.local());
       },
       ""},
      {"~/.local links to a folder anyone may write",
       [&](NpmBox& npm, auto&) { fs::create_symlink(open_folder(npm), npm.local()); },
       refused + "文件夹 @/open 可被其他用户写入"},
      {"~/.local links to another user's folder",
       [](NpmBox& npm, auto& files) {
         const fs::path theirs = Sandbox::make_dir(npm.box.root() / "theirs");
         // The folder is listed by its resolved path, the same form in which the error reports it.
         files.foreign = {fs::canonical(theirs)};
         fs::create_symlink(theirs, npm.local());
       },
       refused + "文件夹 @/theirs 不属于当前用户或 root"},
      {"~/.local/bin links to a folder anyone may write",
       [&](NpmBox& npm, auto&) {
         Sandbox::make_dir(npm.local());
         fs::create_symlink(open_folder(npm), npm.local() / "bin");
       },
       refused + "文件夹 @/open 可被其他用户写入"},
      {"~/.local/lib links to another user's folder, node_modules to be made",
       [](NpmBox& npm, auto& files) {
         const fs::path theirs = Sandbox::make_dir(npm.box.root() / "theirs");
         files.foreign = {fs::canonical(theirs)};
         // bin is made as an ordinary folder first, so that the linked lib is the only thing left
         // to object to.
         Sandbox::make_dir(npm.local() / "bin");
         fs::create_symlink(theirs, npm.local() / "lib");
       },
       refused + "文件夹 @/theirs 不属于当前用户或 root"},
      {"~/.local/lib/node_modules writable by the group",
       [&](NpmBox& npm, auto&) {
         Sandbox::make_dir(npm.local() / "bin");
         // Others have no access at all under 0770; write permission for the group is what causes
         // the refusal.
         chmod(Sandbox::make_dir(npm.local() / "lib/node_modules"), 0770);
       },
       refused + "文件夹 @/home/.local/lib/node_modules 可被其他用户写入"},
      {"the home folder anyone may write, ~/.local to be made",
       [&](NpmBox& npm, auto&) { chmod(npm.box.home(), 0777); }, refused + "文件夹 @/home 可被其他用户写入"},
  };
  ::umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NpmBox npm;
    test::ForeignOwnerFileSystem files;
    c.arrange(npm, files);
    // The errors contain resolved paths. If the temporary folder is itself reached through a link,
    // the plain root would not match them.
    const std::string root = fs::canonical(npm.box.root()).string();
    std::string expected = c.expected;
    for (std::size_t at = expected.find('@'); at != std::string::npos; at = expected.find('@', at + root.size())) {
      expected.replace(at, 1, root);
    }
    // The global prefix may not be written; every other folder may.
    auto result = tools::install_tool("codex", npm.env, platform::linux_facts(), files, npm.runner,
                                      system_denying({npm.system.string()}));
    // An empty expectation marks the case that must install, and it is npm's recorded arguments
    // that show where.
    if (expected.empty()) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(npm.recorded(), "install\n--global\n--prefix\n" + npm.local().string() + "\n@openai/codex\n");
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), expected);
    EXPECT_EQ(npm.recorded(), "(npm not run)");
    // Nothing was made in the folder that was refused.
    EXPECT_FALSE(fs::exists(npm.box.root() / "open/bin"));
    // The folders are checked before anything is created below them, so the linked folder has
    // gained no lib.
    EXPECT_FALSE(fs::exists(npm.box.root() / "theirs/lib"));
  }
}

TEST(NpmPrefix, UninstallUsesThePrefixThatHoldsThePackage) {
  struct Case {
    const char* name;
    bool in_global;
    bool in_local;
    bool global_writable;
    bool from_local;
  };
  // The global prefix is used when it holds the package and can be written. Otherwise a copy in
  // ~/.local is removed. If that is missing too, npm runs without --prefix, even where the global
  // prefix is not writable.
  const std::vector<Case> cases = {
      {"global, writable", true, false, true, false},
      {"global, not writable, nothing in home", true, false, false, false},
      {"home only", false, true, false, true},
      {"home only, global writable", false, true, true, true},
      {"both, global writable", true, true, true, false},
      {"both, global not writable", true, true, false, true},
      {"neither", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NpmBox npm;
    // An empty folder at the package's place below lib/node_modules is enough to count as
    // installed.
    if (c.in_global) Sandbox::make_dir(npm.system / "lib/node_modules/@openai/codex");
    if (c.in_local) Sandbox::make_dir(npm.local() / "lib/node_modules/@openai/codex");
    std::vector<std::string> denied;
    if (!c.global_writable) denied.push_back(npm.system.string());
    NoLauncher launcher;
    auto result = tools::uninstall_tool("codex", npm.env, platform::linux_facts(), platform::posix_file_system(),
                                        npm.runner, launcher, system_denying(denied));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->message, "Codex 命令行 卸载完成，配置与备份已保留");
    // The prefix is named only for the per-user copy. In the "both, global not writable" case the
    // global copy is left alone.
    const std::string prefix = c.from_local ? "--prefix\n" + npm.local().string() + "\n" : "";
    EXPECT_EQ(npm.recorded(), "uninstall\n--global\n" + prefix + "@openai/codex\n");
    // Uninstalling must not create ~/.local merely by looking for the package there.
    if (!c.in_local) {
      EXPECT_FALSE(fs::exists(npm.local()));
    }
  }
}

// The setup matches the "both, global writable" case above except for the mode of node_modules,
// and that alone moves the uninstall from the global prefix to ~/.local.
TEST(NpmPrefix, UninstallPassesOverAGlobalPrefixOthersCouldChange) {
  NpmBox npm;
  Sandbox::make_dir(npm.system / "lib/node_modules/@openai/codex");
  Sandbox::make_dir(npm.local() / "lib/node_modules/@openai/codex");
  fs::permissions(npm.system / "lib/node_modules", fs::perms(0777), fs::perm_options::replace);
  NoLauncher launcher;
  auto result = tools::uninstall_tool("codex", npm.env, platform::linux_facts(), platform::posix_file_system(),
                                      npm.runner, launcher, system_denying({}));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(npm.recorded(), "uninstall\n--global\n--prefix\n" + npm.local().string() + "\n@openai/codex\n");
}

TEST(NpmPrefix, UninstallReportsAFailedPrefixQuery) {
  // The body exits with 7 itself. Its error output is expected in the message, and the uninstall
  // must stop before npm is asked to remove anything.
  NpmBox npm("echo 'npm error broken' >&2\nexit 7\n");
  NoLauncher launcher;
  auto result = tools::uninstall_tool("pi", npm.env, platform::linux_facts(), platform::posix_file_system(), npm.runner,
                                      launcher, system_denying({}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "卸载失败：无法确定 npm 的全局安装位置：npm error broken");
  EXPECT_EQ(npm.recorded(), "(npm not run)");
}

TEST(NpmPrefix, WritablePrefixNeedsBothItsFolders) {
  Sandbox box;
  const fs::path prefix = box.root() / "prefix";
  struct Case {
    const char* name;
    std::vector<std::string> denied;
    bool writable;
  };
  // node_modules is left out on purpose, so the answer for it has to come from lib, the folder it
  // would be created in.
  Sandbox::make_dir(prefix / "lib");
  Sandbox::make_dir(prefix / "bin");
  // The last case denies prefix/x. Neither lib nor bin lies under that path, so the prefix still
  // counts as writable.
  const std::vector<Case> cases = {
      {"all writable", {}, true},
      {"lib not writable (node_modules would go there)", {(prefix / "lib").string()}, false},
      {"bin not writable", {(prefix / "bin").string()}, false},
      {"only the prefix itself not writable", {(prefix / "x").string()}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tools::prefix_is_writable(prefix.string(), platform::posix_file_system(), system_denying(c.denied)),
              c.writable);
  }
  // A prefix that does not exist yet is as writable as the folder it would be
  // made in; a file where a folder must go is not.
  EXPECT_TRUE(tools::prefix_is_writable((box.root() / "new/prefix").string(), platform::posix_file_system(),
                                        system_denying({})));
  // Neither "new" nor "prefix" exists, so the sandbox root decides. Denying it turns the answer
  // around although the path asked about is the same.
  EXPECT_FALSE(tools::prefix_is_writable((box.root() / "new/prefix").string(), platform::posix_file_system(),
                                         system_denying({box.root().string()})));
  // Here every path is reported as writable, so the refusal can come only from a plain file being
  // in the place of a folder.
  Sandbox::write_script(box.root() / "file", "", fs::perms(0644));
  EXPECT_FALSE(
      tools::prefix_is_writable((box.root() / "file").string(), platform::posix_file_system(), system_denying({})));
}

}  // namespace
}  // namespace velmar::testing
