// Where install_tool and uninstall_tool send npm: the global prefix npm names
// when this user may write there, else the per-user prefix ~/.local. On the
// in-memory disk with a scripted npm that answers `npm prefix --global`;
// which folders are writable is decided by the test (a root-run test could
// write anywhere).

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "native/support/path.hpp"
#include "native/tools/install.hpp"
#include "tests/support/memory_file_system.hpp"
#include "tests/support/scripted_process_runner.hpp"

namespace velmar::testing {
namespace {

// Each test builds an NpmBox, arranges folders, owners and modes in it, and then calls the tools
// code with that box's environment, disk and runner. The outcome is judged by the returned text,
// by the arguments the scripted npm received and by what exists on the disk afterwards. Two
// separate inputs steer the choice of prefix: the can_write callback built by system_denying, and
// the owners and mode bits kept on the in-memory disk. A test can therefore leave one permissive
// and vary the other. All arranging has to happen before the call, because the prefix is chosen
// and npm is run inside it.
constexpr std::uint32_t kUser = 1000;
// Neither the box's user nor root (0), the two owners that the expected refusal text accepts.
constexpr std::uint32_t kOtherUser = 4242;

// Satisfies the launcher parameter of uninstall_tool. It reports success and records nothing, so
// these tests would not notice if it were called.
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
  // Passed through so that a test can shorten the limit; the expected text for a hanging query
  // names the resulting 1 second.
  system.prefix_query_limit = limit;
  // The list is moved into the callback, which outlives this function's parameter. The callback
  // looks only at the names of folders, never at the disk, so it also answers for folders that do
  // not exist, and an empty list allows everything.
  system.can_write = [denied = std::move(denied)](const std::string& folder) {
    for (const std::string& no : denied) {
      auto a = path::components(no);
      auto b = path::components(folder);
      // The size test must come first, because std::equal reads a.size() components from b and
      // would run past the end of a shorter path. With /box/system denied, /box/system/lib is
      // refused too, while /box and /box/system2 stay writable.
      if (b.size() >= a.size() && std::equal(a.begin(), a.end(), b.begin())) return false;
    }
    return true;
  };
  return system;
}

// How npm answers `npm prefix --global`.
using PrefixAnswer = std::function<Result<platform::ProcessOutput>()>;

// The defaults describe a successful run. Only a normal exit is built here; the hanging query sets
// its signal and timeout fields by hand.
platform::ProcessOutput exited(std::string out, int code = 0, std::string err = "") {
  platform::ProcessOutput output;
  output.out = std::move(out);
  output.err = std::move(err);
  output.exit_code = code;
  return output;
}

// The user's box on the in-memory disk (ROOT/home, ROOT/bin on PATH,
// ROOT/tmp) with npm in ROOT/bin: `prefix --global` answers
// `prefix` (the global prefix ROOT/system unless given), every other run
// prints a line.
struct NpmBox {
  // The same id goes into env.user_id in the constructor. The two must agree, or the disk and the
  // tools would disagree about who the current user is.
  test::MemoryFileSystem files{kUser};
  test::ScriptedProcessRunner runner;
  // Must stay declared before home, bin and system, whose initializers read it; members are
  // initialized in order of declaration.
  std::string root = "/box";
  std::string home = root + "/home";
  std::string bin = root + "/bin";
  std::string system = root + "/system";  // npm's global prefix
  platform::Environment env;

  // The default answer captures this, so a box that uses it must not be copied or moved: the
  // runner would go on reading the prefix from the old object.
  explicit NpmBox(PrefixAnswer prefix = nullptr) {
    files.add_folder(root, 0700);
    // Mode 0755 gives neither group nor others write access, so the global prefix is acceptable
    // until a test changes it. ~/.local is left out on purpose: tests check whether a run created
    // it.
    for (const std::string& folder : {home, bin, root + "/tmp", system + "/lib/node_modules", system + "/bin"}) {
      files.add_folder(folder, 0755);
    }
    files.add_file(bin + "/npm", "#!/bin/sh\n", 0755);
    // The trailing newline imitates real command output and has to be cut off before the answer
    // can serve as a path.
    if (!prefix) prefix = [this] { return Result<platform::ProcessOutput>(exited(system + "\n")); };
    // argv[0] is the program, so the subcommand sits at index 1. Everything but the prefix query
    // succeeds with the same line, uninstall included, so success alone does not show that the
    // right command was run.
    runner.on(bin + "/npm", [prefix = std::move(prefix)](const platform::ProcessRequest& request) {
      if (request.argv.size() > 1 && request.argv[1] == "prefix") return prefix();
      return Result<platform::ProcessOutput>(exited("added 1 package in 1s\n"));
    });
    env.home = home;
    // ~/.local/bin is not on PATH unless a test appends it, and that decides whether an install
    // reports kHint.
    env.path = bin;
    env.tmpdir = root + "/tmp";
    env.user_id = kUser;
  }
  [[nodiscard]] std::string local() const { return home + "/.local"; }
  // The arguments of npm's last run other than the prefix query, one a line.
  [[nodiscard]] std::string recorded() const {
    // A marker rather than an empty string, so that "never started" differs from "started without
    // arguments".
    std::string last = "(npm not run)";
    for (const platform::ProcessRequest& request : runner.requests()) {
      if (request.argv.size() > 1 && request.argv[1] == "prefix") continue;
      // Cleared for each matching request, so only the last one survives. The program name at
      // index 0 is left out.
      last.clear();
      for (std::size_t i = 1; i < request.argv.size(); ++i) last += request.argv[i] + "\n";
    }
    return last;
  }
  [[nodiscard]] bool exists(const std::string& path) { return files.entry_status(path).has_value(); }
  [[nodiscard]] unsigned mode_of(const std::string& path) {
    auto status = files.entry_status(path);
    // A missing entry gives 0, which fails the comparisons with real modes instead of needing a
    // separate check.
    return status ? status->mode : 0U;
  }
  // `path` and everything below it become another user's.
  void give_away(const std::string& path) {
    // Set separately because tree lists only what lies below the path, not the path itself.
    files.set_owner(path, kOtherUser);
    for (std::string entry : files.tree(path)) {
      // Folder entries can carry a trailing slash, which is removed before the name goes to
      // set_owner. The loop takes each entry by value because it edits it.
      if (entry.ends_with("/")) entry.pop_back();
      files.set_owner(entry, kOtherUser);
    }
  }
};

// Compared word for word with the start of the install details, ahead of npm's own output, so a
// change of wording has to be made here as well.
const std::string kHint =
    "~/.local/bin 不在本应用启动时的 PATH 中。本应用可以直接启动该工具；若要在终端中直接输入命令，"
    "请在 ~/.profile 末尾加入一行 export PATH=\"$HOME/.local/bin:$PATH\"，重新登录后生效";

TEST(NpmPrefix, WritableGlobalPrefixInstallsAsBefore) {
  NpmBox npm;
  auto result =
      tools::install_tool("codex", npm.env, platform::linux_facts(), npm.files, npm.runner, system_denying({}));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->message, "Codex 命令行 安装完成");
  EXPECT_EQ(result->details, "added 1 package in 1s");
  // No --prefix argument: npm is left to use the global prefix it named itself.
  EXPECT_EQ(npm.recorded(), "install\n--global\n@openai/codex\n");
  // Choosing the global prefix must not leave an unused per-user folder behind.
  EXPECT_FALSE(npm.exists(npm.local()));
}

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
  // Takes write from the group and everything from others: 0755 & ~027 is 0750 for the bin folder,
  // while 0700 passes through unchanged. A mode set without regard to the umask would show up as
  // 0755.
  constexpr unsigned kUmask = 027;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NpmBox npm;
    npm.files.set_umask(kUmask);
    if (c.local_exists) npm.files.add_folder(npm.local() + "/bin");
    // The appended entry ends in a slash, /box/home/.local/bin/, so this case also requires the
    // PATH lookup to treat it as the same folder as /box/home/.local/bin.
    if (c.local_bin_on_path) {
      // Appended piece by piece: GCC 12 at -O3 takes `":" + text` for an
      // overlapping copy (-Wrestrict).
      *npm.env.path += ':';
      *npm.env.path += npm.local() + "/bin/";
    }
    // The system prefix and an unrelated folder are not writable.
    auto result = tools::install_tool("codex", npm.env, platform::linux_facts(), npm.files, npm.runner,
                                      system_denying({npm.system, "/nonexistent"}));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->message, c.message);
    EXPECT_EQ(result->details, c.details);
    EXPECT_EQ(npm.recorded(), "install\n--global\n--prefix\n" + npm.local() + "\n@openai/codex\n");
    if (!c.local_exists) {
      // New folders: ~/.local private, ~/.local/bin as usual for a bin folder
      // (less what the umask takes away).
      EXPECT_EQ(npm.mode_of(npm.local()), 0700U);
      EXPECT_EQ(npm.mode_of(npm.local() + "/bin"), 0755U & ~kUmask);
    }
  }
}

TEST(NpmPrefix, NoWayToInstallIsAClearErrorAndCreatesNothing) {
  struct Case {
    const char* name;
    PrefixAnswer prefix;  // nothing: answers the unwritable system prefix
    // Without a value the box's own home folder stays in use.
    std::optional<std::string> home;
    bool home_writable;
    std::string expected;  // "@" stands for the box's root
  };
  const std::string refused = "Codex 命令行 安装失败：当前用户无权写入 npm 的全局安装位置 @/system";
  auto answering = [](platform::ProcessOutput output) {
    // The stored output is copied into each result, so the answer stays the same however often it
    // is asked for.
    return [output = std::move(output)] { return Result<platform::ProcessOutput>(output); };
  };
  // What a runner would report after killing npm at the limit. Nothing really waits; the timeout
  // is only described.
  platform::ProcessOutput hung;
  hung.signal = 9;
  hung.timed_out = true;
  // The first three cases know the global prefix, may not write there and then fail on the
  // fallback. The other four fail at the query itself, although the home folder is writable: an
  // unknown global prefix is an error and does not lead to ~/.local.
  const std::vector<Case> cases = {
      {"home folder missing", nullptr, "@/no-such-home", true, refused + "，也没有可用的用户主目录"},
      {"home folder relative", nullptr, "home", true, refused + "，也没有可用的用户主目录"},
      {"home folder not writable", nullptr, std::nullopt, false, refused + "，也无权写入 @/home/.local"},
      {"prefix query fails", answering(exited("", 1, "npm error could not read config\n")), std::nullopt, true,
       "Codex 命令行 安装失败：无法确定 npm 的全局安装位置：npm error could not read config"},
      {"prefix query prints nothing", answering(exited("")), std::nullopt, true,
       "Codex 命令行 安装失败：无法确定 npm 的全局安装位置："},
      {"prefix is not absolute", answering(exited("usr/local\n")), std::nullopt, true,
       "Codex 命令行 安装失败：无法确定 npm 的全局安装位置：usr/local"},
      {"prefix query hangs", answering(hung), std::nullopt, true,
       "Codex 命令行 安装失败：无法确定 npm 的全局安装位置：npm 在 1 秒内没有回答"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NpmBox npm(c.prefix);
    auto at_root = [&npm](std::string text) {
      // The search resumes behind the inserted text. For "@/system" the result is "/box/system"
      // and the next search starts at index 4, so a root that itself contained "@" could not loop
      // forever.
      for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + npm.root.size())) {
        text.replace(at, 1, npm.root);
      }
      return text;
    };
    if (c.home) npm.env.home = at_root(*c.home);
    std::vector<std::string> denied{npm.system};
    // Denying the home folder also denies ~/.local below it, and the error names the latter.
    if (!c.home_writable) denied.push_back(npm.home);
    const auto started = std::chrono::steady_clock::now();
    auto result = tools::install_tool("codex", npm.env, platform::linux_facts(), npm.files, npm.runner,
                                      system_denying(denied, std::chrono::milliseconds(1000)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), at_root(c.expected));
    EXPECT_EQ(npm.recorded(), "(npm not run)");
    // The prefix query was given the limit.
    const auto requests = npm.runner.requests();
    // Exactly one request in total: the query is not repeated and no other program is started. The
    // check must stop the test here, since the next line reads the first element.
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].time_limit, std::chrono::milliseconds(1000));
    // Even ~/.local must not be there, so the checks have to come before any folder is made.
    EXPECT_EQ(npm.files.tree(npm.home), std::vector<std::string>{});
    EXPECT_FALSE(npm.exists(npm.root + "/no-such-home"));
  }
}

// What npm puts into a prefix is started later: a prefix that someone else
// could change is not used. The global one is passed over as if it were not
// writable, the per-user one refuses the install.
TEST(NpmPrefix, AGlobalPrefixOthersCouldChangeIsPassedOver) {
  struct Case {
    const char* name;
    std::function<void(NpmBox& npm)> arrange;
    bool global;
  };
  // All folders pass can_write here, so owner and mode alone decide. 01777 is accepted because the
  // sticky bit keeps users from removing or renaming entries of others, while 0777 and 0775 are
  // not. Where node_modules is missing, the lib folder it would be made in is judged in its place.
  const std::vector<Case> cases = {
      {"the user's own", [](NpmBox&) {}, true},
      {"sticky folders", [](NpmBox& npm) { npm.files.set_mode(npm.system + "/bin", 01777); }, true},
      {"node_modules anyone may write", [](NpmBox& npm) { npm.files.set_mode(npm.system + "/lib/node_modules", 0777); },
       false},
      {"bin writable by the group", [](NpmBox& npm) { npm.files.set_mode(npm.system + "/bin", 0775); }, false},
      {"another user's prefix", [](NpmBox& npm) { npm.give_away(npm.system); }, false},
      {"node_modules missing in another user's lib",
       [](NpmBox& npm) {
         // A failed assertion leaves only this lambda, not the test; the test would carry on with
         // the folder still in place.
         ASSERT_TRUE(npm.files.remove_directory(npm.system + "/lib/node_modules"));
         npm.give_away(npm.system + "/lib");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NpmBox npm;
    c.arrange(npm);
    // Every folder may be written.
    auto result =
        tools::install_tool("codex", npm.env, platform::linux_facts(), npm.files, npm.runner, system_denying({}));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(npm.recorded(), c.global ? "install\n--global\n@openai/codex\n"
                                       : "install\n--global\n--prefix\n" + npm.local() + "\n@openai/codex\n");
    // The bin folder appears exactly when the per-user prefix was chosen.
    EXPECT_EQ(npm.exists(npm.local() + "/bin"), !c.global);
  }
}

TEST(NpmPrefix, AHomePrefixOthersCouldChangeRefusesTheInstall) {
  struct Case {
    const char* name;
    std::function<void(NpmBox& npm)> arrange;
    std::string expected;  // "@" is the box's root; empty: installed into ~/.local
  };
  auto open_folder = [](NpmBox& npm) {
    npm.files.add_folder(npm.root + "/open", 0777);
    return npm.root + "/open";
  };
  const std::string refused = "Codex 命令行 安装失败：";
  // The errors name the folder a link leads to, such as @/open, and not the link. Links are
  // therefore followed at ~/.local itself and also at bin and lib below it. A folder still to be
  // made is judged by the one that would hold it, which is why an open home folder refuses the
  // install.
  const std::vector<Case> cases = {
      {"~/.local links to the user's own folder",
       [](NpmBox& npm) {
         npm.files.add_folder(npm.root + "/dotfiles/local");
         npm.files.add_link(npm.local(), npm.root + "/dotfiles/local");
       },
       ""},
      {"~/.local links to a folder anyone may write",
       [&](NpmBox& npm) { npm.files.add_link(npm.local(), open_folder(npm)); },
       refused + "文件夹 @/open 可被其他用户写入"},
      {"~/.local links to another user's folder",
       [](NpmBox& npm) {
         npm.files.add_folder(npm.root + "/theirs");
         npm.give_away(npm.root + "/theirs");
         npm.files.add_link(npm.local(), npm.root + "/theirs");
       },
       refused + "文件夹 @/theirs 不属于当前用户或 root"},
      {"~/.local/bin links to a folder anyone may write",
       [&](NpmBox& npm) {
         npm.files.add_folder(npm.local());
         npm.files.add_link(npm.local() + "/bin", open_folder(npm));
       },
       refused + "文件夹 @/open 可被其他用户写入"},
      {"~/.local/lib links to another user's folder, node_modules to be made",
       [](NpmBox& npm) {
         npm.files.add_folder(npm.root + "/theirs");
         npm.give_away(npm.root + "/theirs");
         npm.files.add_folder(npm.local() + "/bin");
         npm.files.add_link(npm.local() + "/lib", npm.root + "/theirs");
       },
       refused + "文件夹 @/theirs 不属于当前用户或 root"},
      {"~/.local/lib/node_modules writable by the group",
       [](NpmBox& npm) {
         npm.files.add_folder(npm.local() + "/bin");
         // Mode 0770 shuts out others completely, yet group write is enough for a refusal.
         npm.files.add_folder(npm.local() + "/lib/node_modules", 0770);
       },
       refused + "文件夹 @/home/.local/lib/node_modules 可被其他用户写入"},
      {"the home folder anyone may write, ~/.local to be made", [](NpmBox& npm) { npm.files.set_mode(npm.home, 0777); },
       refused + "文件夹 @/home 可被其他用户写入"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NpmBox npm;
    c.arrange(npm);
    std::string expected = c.expected;
    for (std::size_t at = expected.find('@'); at != std::string::npos; at = expected.find('@', at + npm.root.size())) {
      expected.replace(at, 1, npm.root);
    }
    // The global prefix may not be written; every other folder may.
    auto result = tools::install_tool("codex", npm.env, platform::linux_facts(), npm.files, npm.runner,
                                      system_denying({npm.system}));
    if (expected.empty()) {
      ASSERT_TRUE(result) << result.error();
      // npm is given the path of the link, /box/home/.local, and not the folder it points to.
      EXPECT_EQ(npm.recorded(), "install\n--global\n--prefix\n" + npm.local() + "\n@openai/codex\n");
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), expected);
    EXPECT_EQ(npm.recorded(), "(npm not run)");
    // Nothing was made in the folder that was refused.
    EXPECT_FALSE(npm.exists(npm.root + "/open/bin"));
    EXPECT_FALSE(npm.exists(npm.root + "/theirs/lib"));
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
  // The home copy is used when the package is there, unless the global prefix also holds it and is
  // writable. In every other case npm runs without --prefix. That includes a package found only in
  // an unwritable global prefix, where npm is still started rather than the uninstall being
  // refused beforehand.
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
    // The package's folder is all that marks it as installed; it can be empty.
    if (c.in_global) npm.files.add_folder(npm.system + "/lib/node_modules/@openai/codex");
    if (c.in_local) npm.files.add_folder(npm.local() + "/lib/node_modules/@openai/codex");
    std::vector<std::string> denied;
    if (!c.global_writable) denied.push_back(npm.system);
    NoLauncher launcher;
    auto result = tools::uninstall_tool("codex", npm.env, platform::linux_facts(), npm.files, npm.runner, launcher,
                                        system_denying(denied));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->message, "Codex 命令行 卸载完成，配置与备份已保留");
    const std::string prefix = c.from_local ? "--prefix\n" + npm.local() + "\n" : "";
    EXPECT_EQ(npm.recorded(), "uninstall\n--global\n" + prefix + "@openai/codex\n");
    // Looking for the package in ~/.local must not create that folder.
    if (!c.in_local) {
      EXPECT_FALSE(npm.exists(npm.local()));
    }
  }
}

TEST(NpmPrefix, UninstallPassesOverAGlobalPrefixOthersCouldChange) {
  NpmBox npm;
  npm.files.add_folder(npm.system + "/lib/node_modules/@openai/codex");
  npm.files.add_folder(npm.local() + "/lib/node_modules/@openai/codex");
  // can_write allows everything and both prefixes hold the package, which would normally select
  // the global one. Mode 0777 on node_modules is thus the only reason for the switch to the home
  // copy.
  npm.files.set_mode(npm.system + "/lib/node_modules", 0777);
  NoLauncher launcher;
  auto result = tools::uninstall_tool("codex", npm.env, platform::linux_facts(), npm.files, npm.runner, launcher,
                                      system_denying({}));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(npm.recorded(), "uninstall\n--global\n--prefix\n" + npm.local() + "\n@openai/codex\n");
}

TEST(NpmPrefix, UninstallReportsAFailedPrefixQuery) {
  // The expected error repeats npm's error output without its newline; the exit code 7 does not
  // appear in it.
  NpmBox npm([] { return Result<platform::ProcessOutput>(exited("", 7, "npm error broken\n")); });
  NoLauncher launcher;
  auto result = tools::uninstall_tool("pi", npm.env, platform::linux_facts(), npm.files, npm.runner, launcher,
                                      system_denying({}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "卸载失败：无法确定 npm 的全局安装位置：npm error broken");
  EXPECT_EQ(npm.recorded(), "(npm not run)");
}

TEST(NpmPrefix, WritablePrefixNeedsBothItsFolders) {
  // One box serves all the cases, since they differ only in the denied folders and the disk stays
  // as it is.
  NpmBox box;
  const std::string prefix = box.root + "/prefix";
  struct Case {
    const char* name;
    std::vector<std::string> denied;
    bool writable;
  };
  // node_modules is not created, so the answer for it has to come from lib.
  box.files.add_folder(prefix + "/lib");
  box.files.add_folder(prefix + "/bin");
  const std::vector<Case> cases = {
      {"all writable", {}, true},
      {"lib not writable (node_modules would go there)", {prefix + "/lib"}, false},
      {"bin not writable", {prefix + "/bin"}, false},
      {"only the prefix itself not writable", {prefix + "/x"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tools::prefix_is_writable(prefix, box.files, system_denying(c.denied)), c.writable);
  }
  // A prefix that does not exist yet is as writable as the folder it would be
  // made in; a file where a folder must go is not.
  EXPECT_TRUE(tools::prefix_is_writable(box.root + "/new/prefix", box.files, system_denying({})));
  EXPECT_FALSE(tools::prefix_is_writable(box.root + "/new/prefix", box.files, system_denying({box.root})));
  // The callback permits every path, so the refusal can only come from finding a file where a
  // folder is needed.
  box.files.add_file(box.root + "/file", "", 0644);
  EXPECT_FALSE(tools::prefix_is_writable(box.root + "/file", box.files, system_denying({})));
}

}  // namespace
}  // namespace velmar::testing
