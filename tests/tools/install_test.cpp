// install_tool and uninstall_tool through the command console, with fake npm
// scripts on a temporary PATH in a temporary HOME.

#include "native/tools/install.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "tests/support/console_driver.hpp"
#include "tests/support/sandbox.hpp"

namespace velmar::testing {
namespace {

OrderedJson tool(const std::string& id) { return OrderedJson{{"toolId", id}}; }

// The answer npm actions must give on success. Passing nullptr as details yields a JSON null,
// which is how an action without output is told from one with text. The list of changed files is
// expected to be empty in each case.
OrderedJson action(const std::string& message, const OrderedJson& details) {
  return ok(OrderedJson{{"message", message}, {"details", details}, {"changedFiles", OrderedJson::array()}});
}

// A fake npm that names a global prefix in the sandbox (a folder this user
// can write), and otherwise records its arguments and PATH beside itself,
// then runs `body`.
std::string fake_npm(const Sandbox& box, const std::string& body) {
  // The prefix question is answered before anything is recorded, so it cannot overwrite the
  // record. Other calls start the record afresh with their arguments, one per line, and append
  // PATH, so a test reads the latest call only. A line on standard input would add text to the
  // output and so break the exact comparisons. The body runs last in the same shell, so its exit
  // status is that of npm.
  const std::string record = (box.root() / "npm-record").string();
  return "#!/bin/sh\nif [ \"$1\" = prefix ]; then echo '" + (box.root() / "global").string() + "'; exit 0; fi\n" +
         "printf '%s\\n' \"$@\" > '" + record + "'\nprintf 'PATH=%s\\n' \"$PATH\" >> '" + record +
         "'\nif read -r line; then echo \"stdin was not empty\"; fi\n" + body;
}

// The system folder searched after PATH on Linux.
bool npm_outside_sandbox() { return fs::exists("/usr/local/bin/npm"); }

// The body is the tail of the fake npm script, and expected is the whole answer, compared exactly.
struct NpmCase {
  const char* name;
  const char* command;
  const char* body;
  OrderedJson expected;
};

TEST(InstallTool, NpmOutcomesGiveTheirExactTexts) {
  // On success the output of both streams becomes the details, or null when only blank lines
  // remain. On failure it follows the colon of the message, which ends at the colon if npm said
  // nothing. A signal counts as a failure and keeps what was printed before it. A successful
  // uninstall drops the output.
  const std::vector<NpmCase> cases = {
      {"success with output", "install_tool",
       "echo 'added 1 package in 2s'\necho 'npm warn deprecated x' >&2\nexit 0\n",
       action("Codex 命令行 安装完成", "added 1 package in 2s\nnpm warn deprecated x")},
      {"success without output", "install_tool", "exit 0\n", action("Codex 命令行 安装完成", nullptr)},
      {"success with only blank lines", "install_tool", "printf '\\n  \\n\\r\\n' \nexit 0\n",
       action("Codex 命令行 安装完成", nullptr)},
      {"failure with output", "install_tool",
       "echo 'npm error code E404' >&2\necho 'npm error 404 Not Found' >&2\nexit 1\n",
       error("Codex 命令行 安装失败：npm error code E404\nnpm error 404 Not Found")},
      {"failure without output", "install_tool", "exit 3\n", error("Codex 命令行 安装失败：")},
      {"ended by a signal", "install_tool", "echo 'half done'\nkill -9 $$\n",
       error("Codex 命令行 安装失败：half done")},
      {"uninstall failure", "uninstall_tool", "echo 'npm error EACCES' >&2\nexit 243\n",
       error("卸载失败：npm error EACCES")},
      {"uninstall failure without output", "uninstall_tool", "exit 1\n", error("卸载失败：")},
      {"uninstall success hides output", "uninstall_tool", "echo 'removed 1 package'\nexit 0\n",
       action("Codex 命令行 卸载完成，配置与备份已保留", nullptr)},
  };
  for (const NpmCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new sandbox for each case keeps scripts and records of one case from reaching the next.
    Sandbox box;
    Sandbox::write_script(box.bin() / "npm", fake_npm(box, c.body));
    EXPECT_EQ(call_in_process(box.environment(), c.command, tool("codex")), c.expected);
  }
}

TEST(InstallTool, NpmGetsThreeArgumentsEmptyInputAndItsFolderFirstOnPath) {
  Sandbox box;
  Sandbox::write_script(box.bin() / "npm", fake_npm(box, "exit 0\n"));
  auto env = box.environment();
  // The expected PATH has the sandbox's bin folder twice: once put in front as npm's own folder,
  // once from the PATH given. The missing folder is passed on unchanged.
  env["PATH"] = box.bin().string() + ":/nonexistent";
  const std::string expected_path = "PATH=" + box.bin().string() + ":" + env["PATH"] + "\n";

  // The fake installs nothing, so the success message rests on npm's exit status alone.
  EXPECT_EQ(call_in_process(env, "install_tool", tool("openclaw")), action("OpenClaw 安装完成", nullptr));
  EXPECT_EQ(Sandbox::read(box.root() / "npm-record"), "install\n--global\nopenclaw\n" + expected_path);

  EXPECT_EQ(call_in_process(env, "uninstall_tool", tool("openclaw")),
            action("OpenClaw 卸载完成，配置与备份已保留", nullptr));
  EXPECT_EQ(Sandbox::read(box.root() / "npm-record"), "uninstall\n--global\nopenclaw\n" + expected_path);

  // Here the package name differs from the tool id, so the catalogue's package must reach npm and
  // not the id.
  EXPECT_EQ(call_in_process(env, "install_tool", tool("claude")), action("Claude Code 安装完成", nullptr));
  EXPECT_EQ(Sandbox::read(box.root() / "npm-record"), "install\n--global\n@anthropic-ai/claude-code\n" + expected_path);
}

TEST(InstallTool, DigestKeepsTheLastTwentyNonBlankLinesOfBothStreams) {
  Sandbox box;
  // 40 lines with blank lines between them on standard output, 10 more on
  // standard error, with carriage returns.
  Sandbox::write_script(box.bin() / "npm", fake_npm(box, R"(i=1
while [ $i -le 40 ]; do printf 'out %d\r\n\n   \n' $i; i=$((i+1)); done
while [ $i -le 50 ]; do printf '  err %d\n\n' $i >&2; i=$((i+1)); done
exit 0
)"));
  // The second loop of the script carries on from i = 41, so there are 50 non-blank lines in all.
  // The last twenty are out 31 to 40 and err 41 to 50. Carriage returns are gone, the indent of
  // the err lines stays, and no newline follows the last line.
  std::string expected;
  for (int i = 31; i <= 40; ++i) expected += "out " + std::to_string(i) + "\n";
  for (int i = 41; i <= 50; ++i) expected += "  err " + std::to_string(i) + (i < 50 ? "\n" : "");
  EXPECT_EQ(call_in_process(box.environment(), "install_tool", tool("codex")),
            action("Codex 命令行 安装完成", expected));
}

TEST(InstallTool, NpmThatCannotStartIsReported) {
  Sandbox box;
  // Without the execute bit the file is still found by the search, so the failure comes from
  // starting it and not from a missing npm.
  Sandbox::write_script(box.bin() / "npm", "#!/bin/sh\nexit 0\n", fs::perms(0644));
  // The system's own text is asked for, since its wording can differ between platforms.
  const std::string reason = std::strerror(EACCES);  // NOLINT(concurrency-mt-unsafe)
  EXPECT_EQ(call_in_process(box.environment(), "install_tool", tool("codex")), error("无法启动安装程序：" + reason));
  EXPECT_EQ(call_in_process(box.environment(), "uninstall_tool", tool("codex")), error("无法启动卸载程序：" + reason));
}

TEST(InstallTool, DesktopAndUnknownIdsAreRefusedWhetherOrNotNpmExists) {
  // The same answers with and without npm show that the id is judged before npm is looked for.
  for (bool with_npm : {false, true}) {
    SCOPED_TRACE(with_npm ? "with npm" : "without npm");
    // An npm in the system folder would be found even though it is not on the sandbox's PATH, so
    // the round without npm would prove nothing there.
    if (!with_npm && npm_outside_sandbox()) continue;
    Sandbox box;
    if (with_npm) Sandbox::write_script(box.bin() / "npm", "#!/bin/sh\nexit 0\n");
    auto env = box.environment();
    EXPECT_EQ(call_in_process(env, "install_tool", tool("chatgpt-desktop")),
              error("当前平台不支持安装 ChatGPT 桌面版"));
    EXPECT_EQ(call_in_process(env, "install_tool", tool("claude-desktop")), error("该桌面应用需要通过官方商店安装"));
    // Ids must match exactly: a capital letter, a trailing space and the empty string are refused
    // like an unknown name.
    for (const char* id : {"Codex", "codex ", "", "openclaw-desktop"}) {
      EXPECT_EQ(call_in_process(env, "install_tool", tool(id)), error("不支持的工具")) << id;
      EXPECT_EQ(call_in_process(env, "uninstall_tool", tool(id)), error("不支持的工具")) << id;
    }
    // A refused call must leave nothing behind in the temporary folder.
    EXPECT_TRUE(Sandbox::list(box.tmp()).empty());
  }
}

TEST(InstallTool, MissingNpmIsReported) {
  if (npm_outside_sandbox()) GTEST_SKIP() << "npm is installed in a folder every search includes";
  Sandbox box;
  // Installing and uninstalling have their own texts for a missing npm, so both are checked.
  EXPECT_EQ(call_in_process(box.environment(), "install_tool", tool("codex")),
            error("当前版本需要 Node.js/npm。后续正式安装器将内置隔离运行时。"));
  EXPECT_EQ(call_in_process(box.environment(), "uninstall_tool", tool("pi")), error("卸载需要 Node.js/npm"));
}

TEST(InstallTool, ArgumentErrorsComeFirst) {
  // The sandbox has no npm, yet the error must be about the argument. Only the name toolId is
  // looked for, which leaves the rest of the wording free to change.
  Sandbox box;
  auto missing = call_in_process(box.environment(), "install_tool", OrderedJson::object());
  ASSERT_TRUE(missing.contains("error"));
  EXPECT_NE(missing["error"].get<std::string>().find("toolId"), std::string::npos);
  // A number in place of the string must be refused in the same way as a missing argument.
  auto wrong = call_in_process(box.environment(), "uninstall_tool", OrderedJson{{"toolId", 7}});
  ASSERT_TRUE(wrong.contains("error"));
  EXPECT_NE(wrong["error"].get<std::string>().find("toolId"), std::string::npos);
}

TEST(UninstallTool, RecheckFindsACopyLeftInAnotherPathFolder) {
  Sandbox box;
  // This folder comes second on PATH. Its copy is hidden by the first one until npm has removed
  // that, and then the search after the uninstall finds it.
  const fs::path other = Sandbox::make_dir(box.root() / "other-bin");
  Sandbox::write_script(box.bin() / "codex", "#!/bin/sh\necho codex-cli 1.0\n");
  Sandbox::write_script(other / "codex", "#!/bin/sh\necho codex-cli 0.9\n");
  // npm removes its own link only.
  Sandbox::write_script(box.bin() / "npm", fake_npm(box, "/bin/rm -f '" + (box.bin() / "codex").string() + "'\n"));
  // Only sandbox folders are on this PATH, which is why the fake npm calls rm by its full path.
  auto env = box.environment();
  env["PATH"] = box.bin().string() + ":" + other.string();
  EXPECT_EQ(
      call_in_process(env, "uninstall_tool", tool("codex")),
      action("Codex 命令行 的 npm 卸载已执行，但仍检测到本机安装；请检查其他安装来源，配置与备份已保留", nullptr));
  // The first copy is really gone, so the message above is about the other one.
  EXPECT_FALSE(fs::exists(box.bin() / "codex"));

  // With the other copy gone too, the plain completion message.
  fs::remove(other / "codex");
  // The first uninstall removed this copy, so it is put back to give npm something to remove
  // again.
  Sandbox::write_script(box.bin() / "codex", "#!/bin/sh\n");
  EXPECT_EQ(call_in_process(env, "uninstall_tool", tool("codex")),
            action("Codex 命令行 卸载完成，配置与备份已保留", nullptr));
}

TEST(UninstallTool, DesktopApplicationsAreShownInTheFileManager) {
  Sandbox box;
  // With npm in place, the errors below cannot come from a missing npm.
  Sandbox::write_script(box.bin() / "npm", "#!/bin/sh\nexit 0\n");
  auto env = box.environment();
  EXPECT_EQ(call_in_process(env, "uninstall_tool", tool("claude-desktop")),
            error("桌面应用位置已变化，请刷新状态后重试"));
  // A hidden entry does not count, nor does a macOS bundle on Linux.
  const fs::path applications = box.home() / ".local" / "share" / "applications";
  Sandbox::write_script(applications / "chatgpt.desktop", "[Desktop Entry]\nType=Application\nHidden=true\n",
                        fs::perms(0644));
  Sandbox::write_script(box.home() / "Applications" / "ChatGPT.app" / "Contents" / "Info.plist", "<plist/>",
                        fs::perms(0644));
  EXPECT_EQ(call_in_process(env, "uninstall_tool", tool("chatgpt-desktop")),
            error("桌面应用位置已变化，请刷新状态后重试"));

  // On Linux the application is its desktop entry, so this file is what gets found and shown.
  const fs::path bundle = applications / "claude-desktop.desktop";
  Sandbox::write_script(bundle, "[Desktop Entry]\nType=Application\nName=Claude\nExec=/bin/true\n", fs::perms(0644));
  OrderedJson c{{"command", "uninstall_tool"}, {"args", tool("claude-desktop")}};
  // The launches are recorded so that the test can check what the file manager was asked to show.
  ConsoleRun run = run_calls_in_process({"--record-launches"}, env, {c});
  EXPECT_EQ(run.answer(1), (OrderedJson{{"id", 1},
                                        {"ok",
                                         {{"message", "已在文件管理器中显示应用，请将它移到回收站，完成后刷新列表"},
                                          {"details", nullptr},
                                          {"changedFiles", OrderedJson::array()}}}}));
  // Stops here if nothing was launched, as the next line reads the first entry.
  ASSERT_EQ(run.launches().size(), 1U);
  EXPECT_EQ(run.launches()[0], (OrderedJson{{"kind", "reveal"}, {"target", bundle.string()}}));
  // The uninstall only shows the application; moving it to the trash is left to the user, so the
  // file must still be there.
  EXPECT_TRUE(fs::exists(bundle));
}

// npm and the tools installed with nvm are scripts run by the `node` beside
// them, and that folder is not on PATH (as for an app started from a menu).
TEST(InstallTool, NvmInstalledNpmFindsItsNode) {
  Sandbox box;
  // This folder is not on PATH, so npm can be found only through the search of nvm's versions.
  const fs::path nvm_bin = box.home() / ".nvm" / "versions" / "node" / "v22.1.0" / "bin";
  // The stub node runs the JavaScript "scripts" below by their name.
  Sandbox::write_script(nvm_bin / "node", R"SH(#!/bin/sh
script=$1; shift
case "$script" in
  */npm)
    if [ "$1" = prefix ]; then
      echo "${script%/bin/npm}"
    elif [ "$1" = install ]; then
      printf '#!/usr/bin/env node\n' > "${script%/npm}/codex"; /bin/chmod 755 "${script%/npm}/codex"
      echo "added 1 package ($2 $3)"
    else
      /bin/rm -f "${script%/npm}/codex"; echo "removed 1 package"
    fi ;;
  */codex) echo "codex-cli 0.42.0" ;;
esac
)SH");
  // The script is nothing but its first line, which makes env look up node on PATH. That works
  // only because npm's own folder is put first on the child's PATH. The stub node then gets the
  // script's path as its first argument and the npm arguments after it.
  Sandbox::write_script(nvm_bin / "npm", "#!/usr/bin/env node\n");
  auto env = box.environment();  // PATH holds only the empty sandbox bin folder

  // After the stub's shift, $1 is install, $2 is --global and $3 the package, which gives the text
  // expected here.
  EXPECT_EQ(call_in_process(env, "install_tool", tool("codex")),
            action("Codex 命令行 安装完成", "added 1 package (--global @openai/codex)"));
  ASSERT_TRUE(fs::exists(nvm_bin / "codex"));

  // The installed codex is also a node script, so its version can be read only if the probe puts
  // the tool's folder on PATH as well.
  OrderedJson statuses = call_in_process(env, "get_tool_statuses", OrderedJson::object());
  ASSERT_TRUE(statuses.contains("ok")) << statuses.dump();
  // Statuses come in catalogue order and codex is the first entry; moving it in the catalogue
  // would break this index.
  EXPECT_EQ(statuses["ok"][0]["version"], "codex-cli 0.42.0");
  EXPECT_EQ(statuses["ok"][0]["executablePath"], (nvm_bin / "codex").string());

  EXPECT_EQ(call_in_process(env, "uninstall_tool", tool("codex")),
            action("Codex 命令行 卸载完成，配置与备份已保留", nullptr));
  EXPECT_FALSE(fs::exists(nvm_bin / "codex"));
}

TEST(OutputDigest, Table) {
  struct Case {
    const char* name;
    std::string out;
    std::string err;
    std::string expected;
  };
  std::string many;
  for (int i = 1; i <= 50; ++i) many += "line " + std::to_string(i) + "\n\n";
  std::string last_twenty;
  for (int i = 31; i <= 50; ++i) last_twenty += "line " + std::to_string(i) + (i < 50 ? "\n" : "");
  // Five lines of 1000 characters each (one of them three bytes long).
  const std::string line = "汉" + std::string(999, 'x');
  // Three full lines with their newlines take 3003 characters, which leaves 997 of the 4000: the
  // three-byte character and 996 x. The limit therefore counts characters and not bytes, includes
  // the newlines, and cuts at the end.
  std::string wide;
  for (int i = 0; i < 5; ++i) wide += line + "\n";
  // The wide space U+3000 counts as blank like a tab or a space. Streams that do not end in a
  // newline are still joined by one. A line loses its carriage return but keeps its spaces, and
  // the invalid byte becomes the three bytes of U+FFFD.
  const std::vector<Case> cases = {
      {"nothing", "", "", ""},
      {"blank lines only", "\n \n\t\r\n", "\u3000\n", ""},
      {"standard output first", "a", "b", "a\nb"},
      {"lines keep their blanks", "  indented  \r\n", "", "  indented  "},
      {"last twenty", many, "", last_twenty},
      {"invalid bytes replaced", "bad \xff byte", "", "bad \xef\xbf\xbd byte"},
      {"cut to 4000 characters", wide, "", line + "\n" + line + "\n" + line + "\n" + "汉" + std::string(996, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tools::output_digest(c.out, c.err), c.expected);
  }
}

}  // namespace
}  // namespace velmar::testing
