// launch_tool, default_tool_directory and select_tool_directory: through the
// command console with recorded launches, and the launch steps directly on
// the in-memory disk with faults injected.

#include "native/tools/launch.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <regex>

#include "native/platform/posix/posix_file_system.hpp"
#include "tests/support/console_driver.hpp"
#include "tests/support/memory_file_system.hpp"
#include "tests/support/sandbox.hpp"
#include "tests/support/scripted_desktop_entry_reader.hpp"

namespace velmar::testing {
namespace {

// Checks the launch commands from two sides. The LaunchTool and ToolDirectory tests send JSON
// commands to a console and compare the reply, the launches it recorded and what is left in the
// box's temporary folder. The Direct, DirectOnDisk and LaunchTrust tests call tools::launch_tool
// itself, with a FakeLauncher in place of the desktop and mostly a MemoryBox in place of the disk.
// Both sides follow the same path: the request is checked, a script is written and closed, the
// launcher gets it, and the script deletes itself when it runs. The last two tests cover the
// quoting and the directory check alone.
OrderedJson launch_args(const std::string& id, const OrderedJson& directory, const OrderedJson& resume = nullptr) {
  OrderedJson args{{"toolId", id}};
  // A null argument leaves its key out of the request, which is how the "absent" cases are made. A
  // test that wants a JSON null in the request has to set it on the result afterwards.
  if (!directory.is_null()) args["workingDirectory"] = directory;
  if (!resume.is_null()) args["resumePrevious"] = resume;
  return args;
}

// A fake tool that writes its working directory and arguments to `record`.
std::string recording_tool(const fs::path& record) {
  // The braces put pwd and the loop under one redirection, so the record holds the folder on its
  // first line and then one argument per line: resume and --last in /w give
  // "/w\nresume\n--last\n". The record's path goes between single quotes as it is, so it must not
  // contain one.
  return "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" + record.string() + "'\n";
}

// What one launch_tool command led to: the reply without its id, the launches the console
// recorded, and the console's process id, which the script's name has to contain.
struct Launched {
  OrderedJson reply;
  std::vector<OrderedJson> launches;
  pid_t console_pid = 0;
};

// Runs a console for this one command, so its answer is number 1. With --record-launches the
// script is written but no terminal opens, which leaves the file for the test to read and run.
Launched launch(const std::map<std::string, std::string>& env, const OrderedJson& args) {
  ConsoleRun run =
      run_calls_in_process({"--record-launches"}, env, {OrderedJson{{"command", "launch_tool"}, {"args", args}}});
  OrderedJson reply = run.answer(1);
  // The id goes so that the reply can be compared with ok(...) and error(...). A reply that is not
  // an object is passed on as it came, for the caller's comparison to show.
  if (reply.is_object()) reply.erase("id");
  return {reply, run.launches(), run.child.pid};
}

// Three fake tools and a working folder for the console tests. The fakes share one record file and
// each run overwrites it, so a test has to read the record before it starts the next tool.
class LaunchTool : public ::testing::Test {
 protected:
  // The mask is set first because folders made under a looser one could be writable by the group,
  // and a launch refuses a tool that others could write.
  void SetUp() override {
    ::umask(022);
    for (const char* name : {"codex", "claude", "grok"}) {
      Sandbox::write_script(box.bin() / name, recording_tool(box.root() / "record"));
    }
    // The apostrophe makes each test that uses this folder depend on correct shell quoting.
    work = Sandbox::make_dir(box.home() / "it's here");
  }
  Sandbox box;
  fs::path work;
};

// Follows each script through its whole life: written, recorded, checked, run and gone. The name,
// mode and text must be checked before the run, because the script's first command removes the
// file.
TEST_F(LaunchTool, WritesTheScriptByteForByteAndItRunsTheToolThere) {
  // exec_tail is the script's text after the quoted tool path; recorded_args are the same
  // arguments as the fake tool saw them, without quotes and one per line.
  struct Case {
    const char* id;
    OrderedJson resume;
    std::string exec_tail;
    std::string recorded_args;
  };
  // resumePrevious false and a request without the key must give the same script. The exec line
  // then ends in a blank, which the byte-for-byte comparison expects.
  const std::vector<Case> cases = {
      {"codex", true, " 'resume' '--last'\n", "resume\n--last\n"},
      {"claude", true, " '--continue'\n", "--continue\n"},
      {"codex", false, " \n", ""},
      {"grok", nullptr, " \n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " resume " + c.resume.dump());
    Launched result = launch(box.environment(), launch_args(c.id, work.string(), c.resume));
    ASSERT_EQ(result.reply, ok(nullptr));
    ASSERT_EQ(result.launches.size(), 1U);
    EXPECT_EQ(result.launches[0]["kind"], "terminal");
    const fs::path script = result.launches[0]["target"].get<std::string>();

    EXPECT_EQ(script.parent_path(), box.tmp());
    std::smatch name;
    // The name is kept in a variable because the match results point into the string they were
    // made from; name[1] is read after the match.
    const std::string file = script.filename().string();
    ASSERT_TRUE(std::regex_match(file, name, std::regex(R"(velmar-deruzev-(\d+)-(\d+)\.sh)"))) << file;
    // The first number is the id of the console process that wrote the script. The second changes
    // from run to run, so here only its digits are required; the Direct tests pin it down.
    EXPECT_EQ(name[1].str(), std::to_string(result.console_pid));
    struct stat st {};
    ASSERT_EQ(::stat(script.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits along with setuid, setgid and
    // sticky. The owner needs the execute bit since the script is run directly, and nobody else
    // may read it or change it.
    EXPECT_EQ(st.st_mode & 07777, 0700U);

    const std::string tool = (box.bin() / c.id).string();
    const std::string home = box.home().string();
    // rm comes before cd, so the script is gone even when the folder cannot be entered and it
    // stops with exit 1. The "--" keeps a path that begins with a dash from being read as an
    // option.
    std::string expected = "#!/bin/sh\nrm -- \"$0\"\ncd -- '";
    expected += home;
    // An apostrophe cannot stand inside single quotes, so the quotes are closed, the apostrophe is
    // added in double quotes, and they are opened again: it's here becomes 'it'"'"'s here'.
    expected += "/it'\"'\"'s here' || exit 1\nexec '";
    expected += tool;
    expected += "'";
    expected += c.exec_tail;
    EXPECT_EQ(Sandbox::read(script), expected);

    // Run it as the terminal would: directly, with a PATH that has rm.
    ChildResult ran = run_child({script.string()}, {{"PATH", "/usr/bin:/bin"}, {"HOME", home}});
    EXPECT_EQ(ran.exit_code, 0) << ran.err;
    // The first line comes from pwd inside the tool, so it shows that cd took effect before exec.
    EXPECT_EQ(Sandbox::read(box.root() / "record"), work.string() + "\n" + c.recorded_args);
    EXPECT_FALSE(fs::exists(script));
  }
}

TEST_F(LaunchTool, ShellReceivesAnyDirectoryNameUnchanged) {
  // One name with an apostrophe, both forms of command substitution, a backslash, double quotes, a
  // glob and a newline. If any part slipped out of the quotes, the cd would fail or a touch would
  // leave a file behind.
  const fs::path odd = Sandbox::make_dir(box.home() / "a'b $(touch pwned) `touch pwned2` \\ \"q\" *\n  z'");
  Launched result = launch(box.environment(), launch_args("claude", odd.string(), true));
  ASSERT_EQ(result.reply, ok(nullptr));
  ASSERT_EQ(result.launches.size(), 1U);
  const std::string script = result.launches[0]["target"].get<std::string>();
  ChildResult ran = run_child({script}, {{"PATH", "/usr/bin:/bin"}, {"HOME", box.home().string()}});
  EXPECT_EQ(ran.exit_code, 0) << ran.err;
  EXPECT_EQ(Sandbox::read(box.root() / "record"), odd.string() + "\n--continue\n");
  // A substitution in the cd line would run before the folder changes and a later one inside
  // `odd`, so this process's own folder is searched as well.
  for (const fs::path& folder : {odd, fs::current_path()}) {
    EXPECT_FALSE(fs::exists(folder / "pwned"));
    EXPECT_FALSE(fs::exists(folder / "pwned2"));
  }
  EXPECT_FALSE(fs::exists(script));
}

// Each refusal has to come before the script is created: the reply carries the message, nothing is
// launched and the temporary folder stays empty.
TEST_F(LaunchTool, FailuresBeforeTheScriptLeaveNoFile) {
  auto env = box.environment();
  const fs::path a_file = box.home() / "notes.txt";
  Sandbox::write_script(a_file, "x", fs::perms(0644));
  struct Case {
    const char* name;
    OrderedJson args;
    std::string expected;
  };
  // Several rows break two rules at once to fix the order of the checks: opencode with a relative
  // folder answers "not installed", and grok with an empty folder and resume answers with the
  // folder's message. In the NUL row the text up to the NUL names an existing folder, so a check
  // that stopped there as C strings do would accept it.
  const std::vector<Case> cases = {
      {"relative", launch_args("codex", "projects/app"), "请选择存在的绝对工作目录"},
      {"empty", launch_args("codex", ""), "请选择存在的绝对工作目录"},
      {"absent", launch_args("codex", nullptr), "请选择存在的绝对工作目录"},
      {"a file", launch_args("codex", a_file.string()), "请选择存在的绝对工作目录"},
      {"missing", launch_args("codex", (box.home() / "gone").string()), "请选择存在的绝对工作目录"},
      {"with a NUL byte", launch_args("codex", work.string() + std::string(1, '\0') + "x"), "请选择存在的绝对工作目录"},
      {"not installed comes first", launch_args("opencode", "projects/app"), "工具尚未安装"},
      {"not installed, no directory", launch_args("pi", nullptr, true), "工具尚未安装"},
      {"grok cannot resume", launch_args("grok", work.string(), true), "此工具尚未提供会话恢复适配器"},
      {"directory checked before resume", launch_args("grok", "", true), "请选择存在的绝对工作目录"},
      {"upper case id", launch_args("Codex", work.string()), "不支持的工具"},
      {"trailing blank", launch_args("codex ", work.string()), "不支持的工具"},
      {"empty id", launch_args("", work.string()), "不支持的工具"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Launched result = launch(env, c.args);
    EXPECT_EQ(result.reply, error(c.expected));
    EXPECT_TRUE(result.launches.empty());
    EXPECT_TRUE(Sandbox::list(box.tmp()).empty());
  }
}

TEST_F(LaunchTool, AToolInAFolderOthersMayWriteIsNotStarted) {
  // The mode is replaced, not added to, so the folder is exactly 0777 with no sticky bit; with
  // that bit the tool would start, as the LaunchTrust table shows.
  fs::permissions(box.bin(), fs::perms(0777), fs::perm_options::replace);
  Launched result = launch(box.environment(), launch_args("codex", work.string()));
  EXPECT_EQ(result.reply,
            error("启动 Codex 命令行 失败：文件夹 " + fs::canonical(box.bin()).string() + " 可被其他用户写入"));
  EXPECT_TRUE(result.launches.empty());
  // The refusal comes before the script is written, so there is nothing to delete.
  EXPECT_TRUE(Sandbox::list(box.tmp()).empty());
}

// grok shows the difference: with resume true it is refused, so an ok reply proves that null was
// taken as false. The text "true" is not converted to a boolean.
TEST_F(LaunchTool, ResumePreviousNullMeansFalseAndAStringIsRefused) {
  OrderedJson args = launch_args("grok", work.string());
  // Set here and not through launch_args, which would leave the key out.
  args["resumePrevious"] = nullptr;
  Launched null_resume = launch(box.environment(), args);
  EXPECT_EQ(null_resume.reply, ok(nullptr));
  args["resumePrevious"] = "true";
  Launched text = launch(box.environment(), args);
  ASSERT_TRUE(text.reply.contains("error"));
  // Only the field's name is required in the message, not its exact words.
  EXPECT_NE(text.reply["error"].get<std::string>().find("resumePrevious"), std::string::npos);
}

TEST_F(LaunchTool, ScriptThatCannotBeCreatedIsReported) {
  auto env = box.environment();
  // The tool and the folder are in order, so creating the script in the missing folder is the
  // first step that can fail, with ENOENT.
  env["TMPDIR"] = (box.root() / "no-such-folder").string();
  const std::string reason = std::strerror(ENOENT);  // NOLINT(concurrency-mt-unsafe)
  EXPECT_EQ(launch(env, launch_args("codex", work.string())).reply, error("创建终端启动脚本失败：" + reason));
}

// Without --record-launches the console uses the desktop's terminal; with no
// terminal emulator on PATH the launch fails and the script is gone.
TEST_F(LaunchTool, NoTerminalEmulatorLeavesNoScript) {
  ConsoleRun run = run_calls_in_process(
      {}, box.environment(), {OrderedJson{{"command", "launch_tool"}, {"args", launch_args("codex", work.string())}}});
  OrderedJson reply = run.answer(1);
  ASSERT_TRUE(reply.contains("error")) << reply.dump();
  // rfind with position 0 can only match at the very start, so this asks whether the message
  // begins with the text; whatever follows is left open.
  EXPECT_EQ(reply["error"].get<std::string>().rfind("打开终端失败：未找到可用的终端模拟器", 0), 0U) << reply["error"];
  EXPECT_TRUE(Sandbox::list(box.tmp()).empty());
}

// Desktop applications start by their desktop entries (Linux), without a
// working folder.
TEST_F(LaunchTool, DesktopApplicationsOpenTheirEntryWithoutADirectory) {
  auto env = box.environment();
  // No entry exists yet, so both applications are missing. The second request also has a relative
  // folder and resume set, and still gets the "not installed" answer.
  EXPECT_EQ(launch(env, launch_args("chatgpt-desktop", nullptr)).reply, error("ChatGPT 桌面版尚未安装"));
  EXPECT_EQ(launch(env, launch_args("claude-desktop", "relative", true)).reply, error("Claude 桌面版尚未安装"));

  const fs::path applications = box.home() / ".local" / "share" / "applications";
  // The entry's file name is not always the tool's id: chatgpt-desktop is found through
  // chatgpt.desktop.
  for (const char* id : {"chatgpt", "claude-desktop"}) {
    Sandbox::write_script(applications / (std::string(id) + ".desktop"),
                          "[Desktop Entry]\nType=Application\nName=App\nExec=/bin/true\n", fs::perms(0644));
  }
  Launched chatgpt = launch(env, launch_args("chatgpt-desktop", nullptr));
  EXPECT_EQ(chatgpt.reply, ok(nullptr));
  ASSERT_EQ(chatgpt.launches.size(), 1U);
  // The target is the path of the entry, not the program on its Exec line.
  EXPECT_EQ(chatgpt.launches[0],
            (OrderedJson{{"kind", "app"}, {"target", (applications / "chatgpt.desktop").string()}}));
  // The directory and resumePrevious are ignored.
  Launched claude = launch(env, launch_args("claude-desktop", "not/absolute", true));
  EXPECT_EQ(claude.reply, ok(nullptr));
  ASSERT_EQ(claude.launches.size(), 1U);
  EXPECT_EQ(claude.launches[0]["target"], (applications / "claude-desktop.desktop").string());
  // Desktop applications start without a script, so the temporary folder stays untouched.
  EXPECT_TRUE(Sandbox::list(box.tmp()).empty());
}

TEST(ToolDirectory, DefaultIsTheHomeFolder) {
  Sandbox box;
  EXPECT_EQ(call_in_process(box.environment(), "default_tool_directory", OrderedJson::object()),
            ok(box.home().string()));
  // An empty HOME falls back to the user database.
  auto env = box.environment();
  env["HOME"] = "";
  OrderedJson fallback = call_in_process(env, "default_tool_directory", OrderedJson::object());
  ASSERT_TRUE(fallback.contains("ok")) << fallback.dump();
  // The folder depends on the account that runs the tests, so only a non-empty answer can be
  // required.
  EXPECT_FALSE(fallback["ok"].get<std::string>().empty());
}

TEST(ToolDirectory, ChosenFolderIsCheckedAndEndsWithASlash) {
  Sandbox box;
  // The blank inside the name must survive, since only blanks around the answer are trimmed.
  const std::string dir = Sandbox::make_dir(box.home() / "proj ect").string();
  Sandbox::write_script(box.home() / "file", "x", fs::perms(0644));
  struct Case {
    const char* name;
    std::optional<std::string> answer;  // nothing: no --choose-folder
    OrderedJson expected;
  };
  // An answer that is blank after trimming counts as cancelled and gives null, not an error.
  // Otherwise the folder comes back with exactly one slash at the end: both "/d" and "  /d/\n"
  // give "/d/". The byte 0xff never occurs in UTF-8, so that row fails on its encoding.
  const std::vector<Case> cases = {
      {"cancelled", "", ok(nullptr)},
      {"only blanks", " \n\t", ok(nullptr)},
      {"chosen", dir, ok(dir + "/")},
      {"chosen with slash", dir + "/", ok(dir + "/")},
      {"blanks trimmed", "  " + dir + "/\n", ok(dir + "/")},
      {"relative", "proj/app", error("请选择存在的绝对工作目录")},
      {"missing", dir + "/gone", error("请选择存在的绝对工作目录")},
      {"a file", (box.home() / "file").string(), error("请选择存在的绝对工作目录")},
      {"invalid UTF-8", dir + "\xff", error("目录选择结果编码无效")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call_in_process(box.environment(), "select_tool_directory", OrderedJson::object(),
                              {"--choose-folder", *c.answer}),
              c.expected);
  }
  OrderedJson no_chooser = call_in_process(box.environment(), "select_tool_directory", OrderedJson::object(), {});
  ASSERT_TRUE(no_chooser.contains("error"));
  EXPECT_EQ(no_chooser["error"].get<std::string>().rfind("无法打开目录选择器：", 0), 0U);
}

// The launch steps directly, on the in-memory disk, with the system steps
// replaced.

constexpr std::uint32_t kUser = 1000;
// Neither the box's user nor root, so what this user owns fails the ownership check.
constexpr std::uint32_t kOtherUser = 4242;

// Treats all four kinds of launch alike: the target is noted, then the call fails or succeeds as
// `failure` says. For a terminal it also keeps the script's text and the number of open
// descriptors at the moment of the hand-over.
class FakeLauncher final : public platform::Launcher {
 public:
  FakeLauncher() = default;
  // Reads the script it is given from `files`.
  explicit FakeLauncher(const test::MemoryFileSystem& files) : files_(&files) {}

  // While set, each call fails with this text, to which launch_tool adds its own beginning.
  std::optional<std::string> failure;
  std::vector<std::string> opened;
  Status open_url(const std::string& url) override { return answer(url); }
  Status reveal_in_file_manager(const std::string& path) override { return answer(path); }
  Status open_application(const std::string& path) override { return answer(path); }
  Status open_in_terminal(const std::string& script, const std::string& path) override {
    // The script is complete and closed by the time the terminal gets it.
    if (files_ != nullptr) {
      // A script missing at the hand-over reads as empty text, so a comparison with the real
      // script fails.
      opened_content = files_->content(script).value_or("");
      open_descriptors = files_->open_descriptors();
    }
    terminal_path = path;
    return answer(script);
  }
  std::string opened_content;
  std::size_t open_descriptors = 0;
  std::string terminal_path;

 private:
  Status answer(const std::string& target) {
    // Noted before the failure is looked at, so `opened` counts attempts and not successes.
    opened.push_back(target);
    if (failure) return fail(*failure);
    return {};
  }
  // Borrowed, so the disk has to outlive the launcher. Null when launching from the real disk;
  // opened_content then stays empty.
  const test::MemoryFileSystem* files_ = nullptr;
};

// The user's box on the in-memory disk: ROOT/home (HOME), ROOT/tmp (TMPDIR),
// ROOT/bin (PATH), as a sandbox has them.
struct MemoryBox {
  test::MemoryFileSystem files{kUser};
  // Declared before home, tmp and bin, which are built from it in the order of declaration.
  std::string root = "/box";
  std::string home = root + "/home";
  std::string tmp = root + "/tmp";
  std::string bin = root + "/bin";
  platform::Environment env;

  // The environment's user is the one the disk was made for and no folder is writable by others,
  // so a plain tool in bin passes the trust checks until a test changes an owner or a mode.
  MemoryBox() {
    files.add_folder(root, 0700);
    for (const std::string& folder : {home, tmp, bin}) files.add_folder(folder, 0755);
    env.home = home;
    env.path = bin;
    env.tmpdir = tmp;
    env.user_id = kUser;
  }
  // Names in `folder`; empty when it does not exist.
  [[nodiscard]] std::vector<std::string> list(const std::string& folder) {
    auto names = files.list_directory(folder);
    return names ? *names : std::vector<std::string>{};
  }
};

// Fixture for calling launch_tool with an installed codex. The process id and the clock are fixed,
// so the script's name is known in advance and a second launch asks for the same name.
struct Direct : ::testing::Test {
  void SetUp() override {
    box.files.add_file(box.bin + "/codex", "#!/bin/sh\n", 0755);
    // Starts from the real steps and replaces two of them; the others keep working as they do
    // outside the tests.
    system = tools::LaunchSystem::real();
    system.process_id = [] { return std::int64_t{4242}; };
    system.unix_nanoseconds = [] { return std::int64_t{1700000000123456789}; };
  }
  MemoryBox box;
  // A reference, so a change a test makes to env is a change to the box's environment.
  platform::Environment& env = box.env;
  const platform::PlatformFacts& facts = platform::linux_facts();
  tools::LaunchSystem system;
  // Declared after box because it keeps a pointer to box.files.
  FakeLauncher launcher{box.files};
  // Asks to resume and has no working folder; a test has to set one first or the launch is
  // refused.
  tools::LaunchRequest codex{"codex", std::nullopt, true};
};

TEST_F(Direct, ScriptNameComesFromProcessIdAndClock) {
  codex.working_directory = box.home;
  ASSERT_TRUE(tools::launch_tool(codex, env, facts, box.files, launcher, system));
  const std::string script = box.tmp + "/velmar-deruzev-4242-1700000000123456789.sh";
  EXPECT_EQ(launcher.opened, std::vector<std::string>{script});
  // The fake never runs the script, so the file is still there. Equal texts mean that nothing was
  // written to it after the hand-over.
  EXPECT_EQ(launcher.opened_content, box.files.content(script));
  // Linux refuses to execute a file that is still open for writing, so the script must be closed
  // before the terminal gets it.
  EXPECT_EQ(launcher.open_descriptors, 0U);
  // The terminal's PATH starts with the tool's own folder.
  EXPECT_EQ(launcher.terminal_path, box.bin + ":" + box.bin);

  // The same name again: creation fails and the existing file is untouched.
  auto again = tools::launch_tool(codex, env, facts, box.files, launcher, system);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "创建终端启动脚本失败：" + std::string(std::strerror(EEXIST)));  // NOLINT
  // A launch may delete only a script it created itself; the file that was already there keeps its
  // text.
  EXPECT_EQ(box.files.content(script), launcher.opened_content);
}

TEST_F(Direct, EveryFailureAfterCreationDeletesTheScript) {
  codex.working_directory = box.home;
  // The file exists by the time the write fails, so the launch has to close it, delete it and
  // never reach the launcher.
  box.files.fail(test::MemoryFileSystem::Step::write_all, ENOSPC);
  auto unsaved = tools::launch_tool(codex, env, facts, box.files, launcher, system);
  ASSERT_FALSE(unsaved);
  EXPECT_EQ(unsaved.error(), "保存终端启动脚本失败：No space left on device");
  EXPECT_TRUE(launcher.opened.empty());
  EXPECT_TRUE(box.list(box.tmp).empty());
  EXPECT_EQ(box.files.open_descriptors(), 0U);

  // From here the real process id and clock name the script, so the second half does not depend on
  // the name used above.
  system = tools::LaunchSystem::real();
  box.files.clear_failures();
  launcher.failure = "no terminal";
  auto unopened = tools::launch_tool(codex, env, facts, box.files, launcher, system);
  ASSERT_FALSE(unopened);
  EXPECT_EQ(unopened.error(), "打开终端失败：no terminal");
  // The launcher did get the script this time; it is deleted after the terminal has failed to
  // open.
  EXPECT_EQ(launcher.opened.size(), 1U);
  EXPECT_TRUE(box.list(box.tmp).empty());
}

TEST_F(Direct, DesktopOpenFailuresNameTheApplication) {
  const std::string entry = "[Desktop Entry]\nType=Application\nName=App\nExec=/bin/true\n";
  for (const char* id : {"chatgpt", "claude-desktop"}) {
    box.files.add_file(box.home + "/.local/share/applications/" + std::string(id) + ".desktop", entry);
  }
  test::ScriptedDesktopEntryReader reader;
  reader.application(entry);
  // The Linux facts with the scripted reader in them, so the test does not depend on how GIO would
  // judge the entries.
  const platform::PlatformFacts desktop = reader.with(facts);
  launcher.failure = "boom";
  auto chatgpt =
      tools::launch_tool({"chatgpt-desktop", std::nullopt, false}, env, desktop, box.files, launcher, system);
  ASSERT_FALSE(chatgpt);
  // A failed start says "ChatGPT" alone, while the "not installed" message has the longer name.
  EXPECT_EQ(chatgpt.error(), "启动 ChatGPT 失败：boom");
  auto claude = tools::launch_tool({"claude-desktop", std::nullopt, false}, env, desktop, box.files, launcher, system);
  ASSERT_FALSE(claude);
  EXPECT_EQ(claude.error(), "启动 Claude 桌面版 失败：boom");
}

TEST_F(Direct, PathsThatAreNotUtf8AreRefused) {
  // 0xe9 opens a three-byte sequence in UTF-8 and nothing follows it, so the name is invalid. The
  // folder itself exists, which leaves the encoding as the only reason to refuse it.
  const std::string odd_dir = box.home + "/caf\xe9";
  box.files.add_folder(odd_dir);
  codex.working_directory = odd_dir;
  auto dir = tools::launch_tool(codex, env, facts, box.files, launcher, system);
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error(), "工作目录不是有效的 UTF-8，无法交给终端启动");

  const std::string odd_bin = box.root + "/bin\xfe";
  box.files.add_file(odd_bin + "/claude", "#!/bin/sh\n", 0755);
  env.path = odd_bin;
  // Both paths are invalid now and the message names the tool's, so that one is checked before the
  // working folder.
  auto exe = tools::launch_tool({"claude", odd_dir, false}, env, facts, box.files, launcher, system);
  ASSERT_FALSE(exe);
  EXPECT_EQ(exe.error(), "工具路径不是有效的 UTF-8，无法交给终端启动");
  EXPECT_TRUE(box.list(box.tmp).empty());
  EXPECT_TRUE(launcher.opened.empty());
}

// A relative PATH entry is found from the working folder of the process:
// the real disk's.
TEST(DirectOnDisk, RelativeToolFolderIsNotPutInFrontOfPath) {
  Sandbox box;
  Sandbox::write_script(box.bin() / "codex", "#!/bin/sh\n");
  platform::Environment env;
  env.home = box.home().string();
  env.path = "bin:/usr/bin";
  env.tmpdir = box.tmp().string();
  tools::LaunchSystem system = tools::LaunchSystem::real();
  FakeLauncher launcher;
  // PATH holds the relative entry "bin": the tool is found as bin/codex.
  const fs::path before = fs::current_path();
  fs::current_path(box.root());
  auto launched = tools::launch_tool({"codex", box.home().string(), true}, env, platform::linux_facts(),
                                     platform::posix_file_system(), launcher, system);
  // Restored before the assertion, which leaves the test at once when it fails and would keep
  // later tests in the box's folder.
  fs::current_path(before);
  ASSERT_TRUE(launched) << launched.error();
  // PATH is passed on unchanged. In front of it, "bin" would mean another place once the script
  // has changed to the working folder; an absolute folder, as in the Direct tests, is put first.
  EXPECT_EQ(launcher.terminal_path, "bin:/usr/bin");
}

// What is started must be the user's or root's, in folders nobody else can
// write: the folder the tool was found in, the file it leads to and that
// file's folders.
TEST(LaunchTrust, AToolOthersCouldSwapIsNotStarted) {
  using Files = test::MemoryFileSystem;
  struct Case {
    const char* name;
    std::function<void(const std::string& root, Files& files)> arrange;
    std::string expected;  // "@" is the box's root; empty: started
  };
  // Adds a tool file, with mode 0755 unless the row asks for another.
  auto tool = [](Files& files, const std::string& file, unsigned mode = 0755) {
    files.add_file(file, "#!/bin/sh\n", mode);
  };
  const std::string refused = "启动 Codex 命令行 失败：";
  // The first three rows start, the others name what was refused. In a sticky folder (01777) other
  // users cannot rename or delete the tool, so it passes, while 0777 does not. Group write alone
  // (0775) is enough to refuse the file. Where folder and file both belong to another user the
  // folder is named, so it is checked first. With links the message gives the real folder, @/open
  // and not @/bin.
  const std::vector<Case> cases = {
      {"the user's own folder", [&](const std::string& root, Files& files) { tool(files, root + "/bin/codex"); }, ""},
      {"a link to the user's own file elsewhere",
       [&](const std::string& root, Files& files) {
         tool(files, root + "/lib/codex.js");
         files.add_link(root + "/bin/codex", "../lib/codex.js");
       },
       ""},
      {"a sticky folder",
       [&](const std::string& root, Files& files) {
         tool(files, root + "/bin/codex");
         files.set_mode(root + "/bin", 01777);
       },
       ""},
      {"found in a folder anyone may write",
       [&](const std::string& root, Files& files) {
         tool(files, root + "/bin/codex");
         files.set_mode(root + "/bin", 0777);
       },
       refused + "文件夹 @/bin 可被其他用户写入"},
      {"found in another user's folder",
       [&](const std::string& root, Files& files) {
         tool(files, root + "/bin/codex");
         files.set_owner(root + "/bin", kOtherUser);
         files.set_owner(root + "/bin/codex", kOtherUser);
       },
       refused + "文件夹 @/bin 不属于当前用户或 root"},
      {"the tool writable by the group",
       [&](const std::string& root, Files& files) { tool(files, root + "/bin/codex", 0775); },
       refused + "文件 @/bin/codex 可被其他用户写入"},
      {"the tool another user's",
       [&](const std::string& root, Files& files) {
         tool(files, root + "/bin/codex");
         files.set_owner(root + "/bin/codex", kOtherUser);
       },
       refused + "文件 @/bin/codex 不属于当前用户或 root"},
      {"a link to a file in a folder anyone may write",
       [&](const std::string& root, Files& files) {
         tool(files, root + "/open/codex.js");
         files.set_mode(root + "/open", 0777);
         files.add_link(root + "/bin/codex", "../open/codex.js");
       },
       refused + "文件夹 @/open 可被其他用户写入"},
      {"a link to another user's file",
       [&](const std::string& root, Files& files) {
         tool(files, root + "/theirs/codex.js");
         files.set_owner(root + "/theirs", kOtherUser);
         files.set_owner(root + "/theirs/codex.js", kOtherUser);
         files.add_link(root + "/bin/codex", "../theirs/codex.js");
       },
       refused + "文件夹 @/theirs 不属于当前用户或 root"},
      {"the search folder links to a folder anyone may write",
       [&](const std::string& root, Files& files) {
         ASSERT_TRUE(files.remove_directory(root + "/bin"));
         tool(files, root + "/open/codex");
         files.set_mode(root + "/open", 0777);
         files.add_link(root + "/bin", root + "/open");
       },
       refused + "文件夹 @/open 可被其他用户写入"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryBox box;
    c.arrange(box.root, box.files);
    FakeLauncher launcher{box.files};
    const Status launched =
        tools::launch_tool({"codex", box.home, false}, box.env, platform::linux_facts(), box.files, launcher);
    std::string expected = c.expected;
    // Puts the box's root in place of each "@". The search goes on behind the inserted text: an
    // "@" at 10 becomes "/box" and the next search starts at 14.
    for (std::size_t at = expected.find('@'); at != std::string::npos; at = expected.find('@', at + box.root.size())) {
      expected.replace(at, 1, box.root);
    }
    EXPECT_EQ(launched ? std::string() : launched.error(), expected);
    EXPECT_EQ(launcher.opened.size(), expected.empty() ? 1U : 0U);
    // A tool that started leaves its script here, since the fake launcher does not run it, so only
    // refusals must leave the folder empty.
    if (!expected.empty()) {
      EXPECT_TRUE(box.list(box.tmp).empty());
    }
  }
}

TEST(ShellQuote, Table) {
  // Empty text still gives '' so that it stays an argument. Each apostrophe becomes '"'"' between
  // the outer quotes, also when two stand side by side. The raw literal in the last row holds a
  // backslash and an n, not a newline.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "''"},
      {"plain", "'plain'"},
      {"/Users/me/it's here", R"('/Users/me/it'"'"'s here')"},
      {"''", R"(''"'"''"'"'')"},
      {R"($HOME `x` \n "q")", R"('$HOME `x` \n "q"')"},
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(tools::shell_quote(text), quoted) << text;
}

TEST(ValidateWorkingDirectory, AnswersTheTextUnchanged) {
  MemoryBox box;
  const std::string real = box.home + "/real";
  box.files.add_folder(real);
  box.files.add_link(box.home + "/link", real);
  // Three spellings of one folder: with a slash at the end, through a link and with dots. Each
  // must come back as given and not resolved, so the folder keeps the name the user chose.
  for (const std::string& given : {real + "/", box.home + "/link", box.home + "/./real/../real"}) {
    auto valid = tools::validate_working_directory(given, box.files);
    ASSERT_TRUE(valid) << given;
    EXPECT_EQ(*valid, given);
  }
}

}  // namespace
}  // namespace velmar::testing
