#include "native/tools/detection.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string_view>

#include "native/platform/posix/spawn_process_runner.hpp"
#include "native/tools/catalogue.hpp"
#include "tests/support/console_driver.hpp"
#include "tests/support/temp_dir.hpp"

namespace velmar::tools {
namespace {

using nlohmann::ordered_json;
using test::TempDir;
using test::write_file;

// Variables other than these two stay at their defaults, so a manager variable set on the machine
// running the tests cannot add folders.
platform::Environment env_with(std::string path, std::string home) {
  platform::Environment env;
  env.path = std::move(path);
  env.home = std::move(home);
  return env;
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
      {"v\xff"
       "1\n",
       "", "v\uFFFD1"},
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
  // The script prints 9.9.9 before it sleeps, yet no version is expected: output of a program that
  // ran past its limit is not used.
  EXPECT_EQ(probe_version(dir / "hang", env_with("/usr/bin:/bin", dir.path()), runner, std::chrono::milliseconds(300)),
            std::nullopt);
  // The bound is loose for slow machines but far below the 600 seconds of sleep, so waiting for
  // the script or its grandchild to end by itself would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// Each stream gets over 100,000 bytes (4000 lines of 36 bytes on standard error), more than a
// Linux pipe's usual 64 KiB. A runner that read one stream to its end before the other would leave
// the script blocked on the full pipe. The loop starts at 0, hence 1.0.0.
TEST(VersionProbe, ManyBytesOnBothStreamsDoNotDeadlock) {
  TempDir dir;
  write_file(dir / "chatty",
             "#!/bin/sh\ni=0\nwhile [ $i -lt 4000 ]; do echo 'err line err line err line err line' >&2; "
             "echo \"1.0.$i out line out line\"; i=$((i+1)); done\n",
             0755);
  platform::SpawnProcessRunner runner;
  EXPECT_EQ(probe_version(dir / "chatty", env_with("/usr/bin:/bin", dir.path()), runner), "1.0.0 out line out line");
}

// The whole command through the console, with fake tools on a temporary
// PATH and HOME.
TEST(GetToolStatuses, ReportsEveryToolOfTheCatalogueFromFakeInstallations) {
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
  // The Claude desktop app by its desktop entry; a hidden ChatGPT entry and a
  // macOS bundle do not count on Linux.
  write_file(home + "/.local/share/applications/claude-desktop.desktop",
             "[Desktop Entry]\nType=Application\nName=Claude\nExec=/bin/true\n", 0644);
  write_file(home + "/.local/share/applications/chatgpt.desktop", "[Desktop Entry]\nType=Application\nHidden=true\n",
             0644);
  write_file(home + "/Applications/ChatGPT.app/Contents/Info.plist", "<plist/>", 0644);

  auto result = testing::run_console_in_process({}, {{"PATH", a + ":" + b + "/:" + "/usr/bin:/bin"}, {"HOME", home}},
                                                {testing::call_line(1, "get_tool_statuses")});
  ASSERT_EQ(result.child.exit_code, 0) << result.child.err;
  auto answer = result.answer(1);
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  const ordered_json& list = answer["ok"];
  ASSERT_EQ(list.size(), catalogue().size());

  auto status = [](std::string_view id, bool installed, ordered_json version, ordered_json path) {
    const ToolEntry* tool = find_tool(id);
    return ordered_json{{"id", id},
                        {"name", tool->name},
                        {"installed", installed},
                        {"version", version},
                        {"executablePath", path},
                        {"supportsInstall", tool->supports_install()},
                        {"supportsConfig", tool->supports_config}};
  };
  // What was installed above; every other tool of the catalogue is not.
  std::map<std::string_view, ordered_json> installed{
      {"codex", status("codex", true, "codex-cli 0.9.0", a + "/codex")},
      {"claude", status("claude", true, "1.2.3", b + "/claude")},
      {"grok", status("grok", true, std::string(120, '0'), b + "/grok")},
      {"opencode", status("opencode", true, nullptr, b + "/opencode")},
      {"pi", status("pi", true, nullptr, home + "/.nvm/versions/node/v22.0.0/bin/pi")},
      {"claude-desktop",
       status("claude-desktop", true, nullptr, home + "/.local/share/applications/claude-desktop.desktop")},
  };
  // In catalogue order, each with the catalogue's facts.
  for (std::size_t i = 0; i < catalogue().size(); ++i) {
    const std::string_view id = catalogue()[i].id;
    const auto found = installed.find(id);
    const ordered_json expected = found != installed.end() ? found->second : status(id, false, nullptr, nullptr);
    EXPECT_EQ(list[i].dump(), expected.dump());
  }
}

// The entry of `id` in a get_tool_statuses answer.
ordered_json entry_of(const ordered_json& list, std::string_view id) {
  for (const ordered_json& entry : list) {
    if (entry.at("id") == id) return entry;
  }
  return nullptr;
}

// Tools installed by the per-user managers are found without being on PATH:
// the managers' variables reach the search through the console's environment.
TEST(GetToolStatuses, FindsToolsOfThePerUserManagers) {
  TempDir root;
  const std::string home = root / "home";
  struct Case {
    const char* id;
    std::string folder;  // where the tool is installed
  };
  const std::vector<Case> cases = {
      {"codex", home + "/.local/share/pnpm"},     {"claude", home + "/.bun/bin"},
      {"grok", root / "fnm_multishells/7_1/bin"}, {"opencode", root / "asdf/shims"},
      {"pi", home + "/.local/share/mise/shims"},
  };
  for (const Case& c : cases)
    write_file(c.folder + "/" + c.id, "#!/bin/sh\necho " + std::string(c.id) + " 1.0\n", 0755);
  auto result = testing::run_console_in_process({},
                                                {{"PATH", "/usr/bin:/bin"},
                                                 {"HOME", home},
                                                 {"FNM_MULTISHELL_PATH", root / "fnm_multishells/7_1"},
                                                 {"ASDF_DATA_DIR", root / "asdf"}},
                                                {testing::call_line(1, "get_tool_statuses")});
  auto answer = result.answer(1);
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const ordered_json entry = entry_of(answer["ok"], c.id);
    EXPECT_EQ(entry.at("executablePath"), c.folder + "/" + c.id);
    EXPECT_EQ(entry.at("version"), std::string(c.id) + " 1.0");
  }
}

TEST(GetToolStatuses, HungToolIsReportedWithoutVersionAfterTheLimit) {
  TempDir root;
  write_file(root / "bin/openclaw", "#!/bin/sh\nexec sleep 600\n", 0755);
  // The limit is shortened for the test, as the app's 10 s would only make
  // it slow.
  auto result = testing::run_console_in_process({"--probe-time-limit-ms", "500"},
                                                {{"PATH", root / "bin" + ":/usr/bin:/bin"}, {"HOME", root.path()}},
                                                {testing::call_line("t", "get_tool_statuses")});
  auto answer = result.answer("t");
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  const ordered_json entry = entry_of(answer["ok"], "openclaw");
  EXPECT_EQ(entry.at("installed"), true);
  EXPECT_EQ(entry.at("version"), nullptr);
}

}  // namespace
}  // namespace velmar::tools
