#include "native/tools/detection.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/console_driver.hpp"
#include "tests/support/temp_dir.hpp"

namespace velmar::tools {
namespace {

using nlohmann::ordered_json;
using test::TempDir;
using test::write_file;

platform::Environment env_with(std::string path, std::string home) {
  platform::Environment env;
  env.path = std::move(path);
  env.home = std::move(home);
  return env;
}

TEST(ExecutableSearch, KeepsPathOrderAndAddsOnlyUnlistedFolders) {
  TempDir home;
  test::make_dirs(home / ".nvm/versions/node/v20.1.0/bin");
  test::make_dirs(home / ".nvm/versions/node/broken");  // no bin folder: not added
  auto folders = executable_search_folders(env_with("/usr/local/bin/::/usr/bin:/usr/bin", home.path()));
  std::vector<std::string> expected{"/usr/local/bin/", "",  "/usr/bin", "/usr/bin", "/opt/homebrew/bin",
                                    home / ".local/bin", home / ".npm-global/bin", home / ".volta/bin",
                                    home / ".nvm/versions/node/v20.1.0/bin"};
  EXPECT_EQ(folders, expected);

  platform::Environment no_path;
  no_path.home = home.path();
  EXPECT_EQ(executable_search_folders(no_path).front(), "/opt/homebrew/bin");
}

TEST(VersionText, TakesTheFirstNonBlankLineTrimmedAndCut) {
  struct Case {
    std::string out, err;
    std::optional<std::string> version;
  };
  const std::string long_line(300, 'v');
  const Case cases[] = {
      {"", "1.2.3\n", "1.2.3"},
      {"\n\n  codex-cli 0.9.0 \t\n", "ignored", "codex-cli 0.9.0"},
      {long_line + "\n", "", std::string(120, 'v')},
      {"\r\n\u3000版本 2.0\u3000\r\n", "", "版本 2.0"},
      {"   \n\n", "1.0", std::nullopt},  // standard output has bytes, so it decides
      {"", "", std::nullopt},
      {"v\xff" "1\n", "", "v\uFFFD1"},
      {std::string(130, 'x') + "中", "", std::string(120, 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(version_from_output(c.out, c.err), c.version) << c.out;
}

TEST(VersionProbe, HungToolIsKilledAndReportedWithoutVersion) {
  TempDir dir;
  // The tool leaves a grandchild holding its output open; the whole group ends.
  write_file(dir / "hang", "#!/bin/sh\necho 9.9.9\nsleep 600 &\nsleep 600\n", 0755);
  platform::SpawnProcessRunner runner;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(probe_version(dir / "hang", env_with("/usr/bin:/bin", dir.path()), runner,
                          std::chrono::milliseconds(300)),
            std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(VersionProbe, ManyBytesOnBothStreamsDoNotDeadlock) {
  TempDir dir;
  write_file(dir / "chatty",
             "#!/bin/sh\ni=0\nwhile [ $i -lt 4000 ]; do echo 'err line err line err line err line' >&2; "
             "echo \"1.0.$i out line out line\"; i=$((i+1)); done\n",
             0755);
  platform::SpawnProcessRunner runner;
  EXPECT_EQ(probe_version(dir / "chatty", env_with("/usr/bin:/bin", dir.path()), runner),
            "1.0.0 out line out line");
}

// The whole command through the console, with fake tools on a temporary
// PATH and HOME.
TEST(GetToolStatuses, ReportsEightToolsFromFakeInstallations) {
  TempDir root;
  const std::string home = root / "home";
  const std::string a = root / "a";
  const std::string b = root / "b";
  test::make_dirs(home);
  // codex: in PATH folder a and in ~/.local/bin; the PATH entry wins.
  write_file(a + "/codex", "#!/bin/sh\nprintf '\\n\\n   codex-cli 0.9.0  \\n'\n", 0755);
  write_file(home + "/.local/bin/codex", "#!/bin/sh\necho wrong\n", 0755);
  // claude: a directory of that name in a is skipped; b has the file.
  test::make_dirs(a + "/claude");
  write_file(b + "/claude", "#!/bin/sh\necho 1.2.3 >&2\n", 0755);
  // grok: a 300-character first line.
  write_file(b + "/grok", "#!/bin/sh\nprintf '%0300d\\nsecond\\n' 0\n", 0755);
  // opencode: not executable, so the probe cannot start; still installed.
  write_file(b + "/opencode", "not a program\n", 0644);
  // pi: found through nvm, prints nothing.
  write_file(home + "/.nvm/versions/node/v22.0.0/bin/pi", "#!/bin/sh\nexit 3\n", 0755);
  // Claude.app in ~/Applications; a ChatGPT.app without Info.plist does not count.
  write_file(home + "/Applications/Claude.app/Contents/Info.plist", "<plist/>", 0644);
  test::make_dirs(home + "/Applications/ChatGPT.app/Contents");

  auto result = testing::run_console_lines({}, {{"PATH", a + ":" + b + "/:" + "/usr/bin:/bin"}, {"HOME", home}},
                                          {testing::call_line(1, "get_tool_statuses")});
  ASSERT_EQ(result.child.exit_code, 0) << result.child.err;
  auto answer = result.answer(1);
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  const ordered_json& list = answer["ok"];
  ASSERT_EQ(list.size(), 8U);

  auto status = [](const char* id, const char* name, bool installed, ordered_json version, ordered_json path,
                   bool install, bool config) {
    return ordered_json{{"id", id},           {"name", name},           {"installed", installed},
                        {"version", version}, {"executablePath", path}, {"supportsInstall", install},
                        {"supportsConfig", config}};
  };
  std::vector<ordered_json> expected{
      status("codex", "Codex 命令行", true, "codex-cli 0.9.0", a + "/codex", true, true),
      status("claude", "Claude Code", true, "1.2.3", b + "/claude", true, true),
      status("grok", "Grok Build", true, std::string(120, '0'), b + "/grok", true, true),
      status("opencode", "OpenCode", true, nullptr, b + "/opencode", true, true),
      status("pi", "Pi", true, nullptr, home + "/.nvm/versions/node/v22.0.0/bin/pi", true, true),
      status("openclaw", "OpenClaw", false, nullptr, nullptr, true, false),
      status("chatgpt-desktop", "ChatGPT 桌面版", false, nullptr, nullptr, false, false),
      status("claude-desktop", "Claude 桌面版", true, nullptr, home + "/Applications/Claude.app", false, false),
  };
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(list[i].dump(), expected[i].dump());
}

TEST(GetToolStatuses, HungToolIsReportedWithoutVersionAfterTheLimit) {
  TempDir root;
  write_file(root / "bin/openclaw", "#!/bin/sh\nexec sleep 600\n", 0755);
  auto result = testing::run_console_lines({}, {{"PATH", root / "bin" + ":/usr/bin:/bin"}, {"HOME", root.path()}},
                                          {testing::call_line("t", "get_tool_statuses")});
  auto answer = result.answer("t");
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  EXPECT_EQ(answer["ok"][5]["installed"], true);
  EXPECT_EQ(answer["ok"][5]["version"], nullptr);
}

}  // namespace
}  // namespace velmar::tools
