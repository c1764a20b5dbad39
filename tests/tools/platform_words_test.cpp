// The texts that name the file manager, the trash and the terminal, with
// each platform's words: a table of the whole texts for Linux and macOS with
// the launch and uninstall steps called directly, and the Linux texts as the
// real console answers them.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "native/platform/platform_facts.hpp"
#include "native/platform/posix/spawn_process_runner.hpp"
#include "native/tools/install.hpp"
#include "native/tools/launch.hpp"
#include "tests/support/console_driver.hpp"
#include "tests/support/forwarding_file_system.hpp"
#include "tests/support/sandbox.hpp"
#include "tests/support/scripted_desktop_entry_reader.hpp"

namespace velmar::testing {
namespace {

// The expected texts end in the system's own wording, so it is asked for at run time instead of
// being written out here. The message is copied into a string at once, because strerror may reuse
// its buffer on a later call.
std::string system_text(int code) { return std::strerror(code); }  // NOLINT(concurrency-mt-unsafe)

// Opens nothing: each launcher call gives the same answer, success while `failure` is unset and
// otherwise an error with exactly that text. The case can therefore choose the reason that has to
// appear in the tool's message.
class FailingLauncher final : public platform::Launcher {
 public:
  std::optional<std::string> failure;
  Status open_url(const std::string&) override { return answer(); }
  Status reveal_in_file_manager(const std::string&) override { return answer(); }
  Status open_application(const std::string&) override { return answer(); }
  Status open_in_terminal(const std::string&, const std::string&) override { return answer(); }

 private:
  Status answer() {
    if (failure) return fail(*failure);
    return {};
  }
};

// One text, produced on a fresh sandbox with the platform's facts.
struct Produced {
  std::string text;
  std::vector<std::string> tmp_files;  // what the launch left in TMPDIR
};

using Producer = std::function<Produced(Sandbox&, const platform::PlatformFacts&)>;

// TMPDIR is listed only after launch_tool has returned, so a script that a failed launch left
// behind is seen. "(no failure)" matches none of the expected texts, which makes a launch that
// wrongly succeeds fail the comparison.
Produced launch_text(Sandbox& box, const platform::PlatformFacts& facts, tools::LaunchRequest request,
                     const platform::Environment& env, platform::FileSystem& files, FailingLauncher& launcher) {
  auto launched = tools::launch_tool(request, env, facts, files, launcher);
  return {launched ? std::string("(no failure)") : launched.error(), Sandbox::list(box.tmp())};
}

// Points home, PATH and TMPDIR into the sandbox and copies nothing from the environment of the
// test process. The other fields keep their defaults.
platform::Environment sandbox_env(const Sandbox& box) {
  platform::Environment env;
  env.home = box.home().string();
  env.path = box.bin().string();
  env.tmpdir = box.tmp().string();
  return env;
}

// The platform arrives as the `facts` argument, so both platforms' texts are produced on whatever
// host runs the test. Each case runs once per platform, and only the facts and the expected text
// differ between the two runs.
TEST(PlatformWords, TextsOfBothPlatforms) {
  const std::string enoent = system_text(ENOENT);
  const std::string claude_entry = "[Desktop Entry]\nType=Application\nName=Claude\nExec=/bin/true\n";
  test::ScriptedDesktopEntryReader reader;
  // The scripted reader gets the same entry text that the uninstall cases write as a file. Both
  // use claude_entry, so they cannot drift apart.
  reader.application(claude_entry);
  const platform::PlatformFacts linux_facts = reader.with(platform::linux_facts());
  struct Case {
    const char* name;
    Producer produce;
    std::string linux_text;
    std::string macos_text;
  };
  // Makes a producer for one launcher outcome. `failure` is captured by value because the
  // parameter is gone by the time the producer runs; claude_entry may be captured by reference
  // because it lives as long as the test body.
  auto uninstall = [&claude_entry](const std::optional<std::string>& failure) {
    return [failure, &claude_entry](Sandbox& box, const platform::PlatformFacts& facts) -> Produced {
      // What each platform finds: a bundle on macOS, a desktop entry on Linux.
      Sandbox::write_script(box.home() / "Applications/Claude.app/Contents/Info.plist", "<plist/>", fs::perms(0644));
      Sandbox::write_script(box.home() / ".local/share/applications/claude-desktop.desktop", claude_entry,
                            fs::perms(0644));
      FailingLauncher launcher;
      launcher.failure = failure;
      platform::SpawnProcessRunner runner;
      // Files and processes go through the real implementations here; only the launcher is a fake.
      auto result = tools::uninstall_tool("claude-desktop", sandbox_env(box), facts, platform::posix_file_system(),
                                          runner, launcher);
      // Success and failure both yield one text, so a single expected column serves the two
      // uninstall cases. The file list is left empty, which means the TMPDIR check at the end says
      // nothing about an uninstall.
      return {result ? result->message : result.error(), {}};
    };
  };
  // Makes a producer that prepares a launch that would work and then lets `arrange` spoil one
  // thing. `arrange` is copied into the producer because the parameter refers to a temporary
  // function object that is gone once this call returns.
  auto launch = [](const std::function<void(Sandbox&, platform::Environment&, FailingLauncher&,
                                            test::WriteFailingFileSystem&, tools::LaunchRequest&)>& arrange) {
    return [arrange](Sandbox& box, const platform::PlatformFacts& facts) -> Produced {
      Sandbox::write_script(box.bin() / "codex", "#!/bin/sh\n");
      platform::Environment env = sandbox_env(box);
      FailingLauncher launcher;
      test::WriteFailingFileSystem files;
      tools::LaunchRequest request{"codex", box.home().string(), false};
      // Has to come after the defaults are set and before the launch, so that a case can override
      // any of them.
      arrange(box, env, launcher, files, request);
      return launch_text(box, facts, request, env, files, launcher);
    };
  };
  const std::vector<Case> cases = {
      {"shown for removal", uninstall(std::nullopt), "已在文件管理器中显示应用，请将它移到回收站，完成后刷新列表",
       "已在 Finder 中显示应用，请将它移到废纸篓，完成后刷新列表"},
      {"cannot be shown", uninstall("no file manager"), "无法在文件管理器中显示应用：no file manager",
       "无法在 Finder 中显示应用：no file manager"},
      {"terminal does not open", launch([](auto&, auto&, FailingLauncher& l, auto&, auto&) { l.failure = "gone"; }),
       "打开终端失败：gone", "打开 Terminal 失败：gone"},
      {"script cannot be created", launch([](Sandbox& box, platform::Environment& env, auto&, auto&, auto&) {
         // This folder is never created, so making the script in it fails with ENOENT, whose text
         // ends both expected messages.
         env.tmpdir = (box.root() / "missing").string();
       }),
       "创建终端启动脚本失败：" + enoent, "创建 Terminal 启动脚本失败：" + enoent},
      {"script cannot be saved", launch([](auto&, auto&, auto&, test::WriteFailingFileSystem& files, auto&) {
         // The expected text is the one for saving, not for creating, so the script file already
         // exists when the write fails. The empty TMPDIR check below then also requires that it is
         // removed again.
         files.write_failure = "disk full";
       }),
       "保存终端启动脚本失败：disk full", "保存 Terminal 启动脚本失败：disk full"},
      {"tool path not UTF-8", launch([](Sandbox& box, platform::Environment& env, auto&, auto&, auto&) {
         // The byte 0xfe occurs in no valid UTF-8 text. PATH is replaced by this folder alone, so
         // the codex found has the bad path and not the one already written to bin.
         Sandbox::write_script(box.root() / "b\xfe/codex", "#!/bin/sh\n");
         env.path = (box.root() / "b\xfe").string();
       }),
       "工具路径不是有效的 UTF-8，无法交给终端启动", "工具路径不是有效的 UTF-8，无法交给 Terminal 启动"},
      {"working directory not UTF-8", launch([](Sandbox& box, auto&, auto&, auto&, tools::LaunchRequest& request) {
         // 0xe9 opens a three-byte UTF-8 sequence, but the name ends there. The folder really is
         // created, so the error comes from its name and not from its absence.
         request.working_directory = Sandbox::make_dir(box.home() / "caf\xe9").string();
       }),
       "工作目录不是有效的 UTF-8，无法交给终端启动", "工作目录不是有效的 UTF-8，无法交给 Terminal 启动"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first pair spells out its type so that the second can be a bare braced list. The pairs
    // hold references, so the texts are not copied.
    for (const auto& [facts, expected] :
         {std::pair<const platform::PlatformFacts&, const std::string&>{linux_facts, c.linux_text},
          {platform::macos_facts(), c.macos_text}}) {
      // A new sandbox for each platform keeps the files of one run from affecting the next.
      Sandbox box;
      Produced produced = c.produce(box, facts);
      EXPECT_EQ(produced.text, expected);
      // The streamed part is evaluated only when the expectation fails, so front() is not called
      // on an empty list.
      EXPECT_TRUE(produced.tmp_files.empty()) << produced.tmp_files.front();
    }
  }
}

TEST(PlatformWords, LaunchScriptNameAndFirstLine) {
  struct Case {
    const platform::PlatformFacts& facts;
    std::string name;
    std::string first_line;
  };
  const std::vector<Case> cases = {
      {platform::linux_facts(), "velmar-deruzev-7-42.sh", "#!/bin/sh\n"},
      {platform::macos_facts(), "velmar-deruzev-7-42.command", "#!/bin/zsh\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tools::launch_script_name(c.facts, 7, 42), c.name);
    // The script deletes itself before it does anything else, so no file stays behind even when cd
    // fails and the script exits. With no arguments to pass, only the space after the quoted tool
    // path remains before the last newline.
    EXPECT_EQ(tools::launch_script_content(c.facts, "/bin/codex", "/w", {}),
              c.first_line + "rm -- \"$0\"\ncd -- '/w' || exit 1\nexec '/bin/codex' \n");
  }
}

// The Linux texts as the console answers them (the real command layer and
// the desktop's launcher where the case needs it).
TEST(PlatformWords, ConsoleAnswersWithTheLinuxWords) {
  struct Case {
    const char* name;
    std::function<ChildEnv(Sandbox&)> arrange;  // the console's environment
    std::vector<std::string> options;
    OrderedJson call;          // null: launch codex in the home folder
    std::string expected;      // the answer's message or error text
    bool starts_with = false;  // the text only starts with `expected` (a system message follows)
  };
  // The home folder is known only once a case's sandbox exists, so the table cannot hold this
  // call; a null call stands for it.
  auto launch_codex = [](const Sandbox& box) {
    return OrderedJson{{"command", "launch_tool"},
                       {"args", {{"toolId", "codex"}, {"workingDirectory", box.home().string()}}}};
  };
  auto with_claude_app = [](Sandbox& box) {
    Sandbox::write_script(box.home() / ".local/share/applications/claude-desktop.desktop",
                          "[Desktop Entry]\nType=Application\nName=Claude\nExec=/bin/true\n", fs::perms(0644));
    return box.environment();
  };
  const OrderedJson uninstall_claude{{"command", "uninstall_tool"}, {"args", {{"toolId", "claude-desktop"}}}};
  // Rows without --record-launches reach the desktop's own launcher. Their reasons depend on the
  // system, so these rows fix only the start of the text.
  const std::vector<Case> cases = {
      {"shown for removal",
       with_claude_app,
       {"--record-launches"},
       uninstall_claude,
       "已在文件管理器中显示应用，请将它移到回收站，完成后刷新列表"},
      // No session bus and no application for folders: the desktop's
      // launcher cannot show it.
      {"cannot be shown",
       [&with_claude_app](Sandbox& box) {
         ChildEnv env = with_claude_app(box);
         // All four XDG variables name one folder, so the host's own applications are not found
         // through them. This also moves the lookup away from the sandbox's .local/share, which is
         // why the Claude entry is written a second time below.
         env["XDG_DATA_DIRS"] = Sandbox::make_dir(box.root() / "no-data").string();
         env["XDG_DATA_HOME"] = env["XDG_DATA_DIRS"];
         env["XDG_CONFIG_HOME"] = env["XDG_DATA_DIRS"];
         env["XDG_CONFIG_DIRS"] = env["XDG_DATA_DIRS"];
         // The application is there; nothing opens folders.
         Sandbox::write_script(box.root() / "no-data/applications/claude-desktop.desktop",
                               "[Desktop Entry]\nType=Application\nName=Claude\nExec=/bin/true\n", fs::perms(0644));
         return env;
       },
       {},
       uninstall_claude,
       "无法在文件管理器中显示应用：",
       true},
      {"no terminal emulator",
       [](Sandbox& box) { return box.environment(); },
       {},
       OrderedJson(),
       "打开终端失败：未找到可用的终端模拟器",
       true},
      {"script cannot be created",
       [](Sandbox& box) {
         ChildEnv env = box.environment();
         env["TMPDIR"] = (box.root() / "missing").string();
         return env;
       },
       {"--record-launches"},
       OrderedJson(),
       "创建终端启动脚本失败：" + system_text(ENOENT)},
      {"tool path not UTF-8",
       [](Sandbox& box) {
         ChildEnv env = box.environment();
         // The loop has already put a codex into bin. Removing it leaves the one under the
         // non-UTF-8 folder as the sandbox's only codex.
         fs::remove(box.bin() / "codex");
         Sandbox::write_script(box.root() / "b\xfe/codex", "#!/bin/sh\n");
         env["PATH"] = (box.root() / "b\xfe").string();
         return env;
       },
       {"--record-launches"},
       OrderedJson(),
       "工具路径不是有效的 UTF-8，无法交给终端启动"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    // Written before `arrange` runs, since one case deletes it; in the other order the file would
    // be put back.
    Sandbox::write_script(box.bin() / "codex", "#!/bin/sh\n");
    ChildEnv env = c.arrange(box);
    ConsoleRun run = run_calls_in_process(c.options, env, {c.call.is_null() ? launch_codex(box) : c.call});
    OrderedJson reply = run.answer(1);
    // A missing answer ends the whole test, not just this case, and shows what the console wrote
    // to its error output.
    ASSERT_TRUE(reply.is_object()) << run.child.err;
    std::string text =
        reply.contains("ok") ? reply["ok"]["message"].get<std::string>() : reply["error"].get<std::string>();
    if (c.starts_with) {
      EXPECT_TRUE(text.starts_with(c.expected)) << text;
      // The prefix alone is not enough: a reason has to follow it.
      EXPECT_GT(text.size(), c.expected.size()) << text;
    } else {
      EXPECT_EQ(text, c.expected);
    }
    EXPECT_TRUE(Sandbox::list(box.tmp()).empty());
  }
}

}  // namespace
}  // namespace velmar::testing
