// The native side's texts through the command console, in English (an
// English locale) and in Chinese (a Chinese locale), row by row: errors of
// each layer, a tool's name, a text with a path and one with a number.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native/support/json.hpp"
#include "tests/support/console_driver.hpp"
#include "tests/toolconfig/support.hpp"
#include "tests/toolconfig/writer_fixture.hpp"

namespace velmar::toolconfig {
namespace {

namespace driver = velmar::testing;
using testing::kKey;
using testing::TempDir;

// One text: the call that produces it and what it reads in each language.
struct TextRow {
  std::string what;
  std::string chinese;
  std::string english;
};

// The answers to the same calls in a console started in `locale` with the
// home folder `home`.
driver::ConsoleRun run_in(const std::string& locale, const std::string& home, const std::vector<OrderedJson>& calls) {
  return driver::run_console({"--gateway-origin", testing::kOrigin, "--actor", testing::kActor},
                             {{"HOME", home}, {"PATH", "/usr/bin:/bin"}, {"LANG", locale}}, calls);
}

OrderedJson command(const std::string& name, OrderedJson args) {
  return OrderedJson{{"command", name}, {"args", std::move(args)}};
}

// The name get_tool_statuses gives the tool `id`.
std::string tool_name(const OrderedJson& statuses, const std::string& id) {
  for (const OrderedJson& status : statuses) {
    if (status.value("id", "") == id) return status.value("name", "");
  }
  return "";
}

// The texts of one console run in `locale`, in the order of the rows below.
std::vector<std::string> texts_in(const std::string& locale, TempDir& dir) {
  const std::string home = dir / ("home-" + locale.substr(0, 2));
  // A Grok configuration larger than the writers read (16 MiB).
  testing::write_file(home + "/.grok/config.toml", "# " + std::string(std::size_t{17} * 1024U * 1024U, 'x') + "\n");
  const driver::ConsoleRun run =
      run_in(locale, home,
             {command("no_such_command", OrderedJson::object()),
              command("configure_tool", {{"toolId", "claude"}, {"model", "m"}}),
              command("configure_tool", {{"toolId", "claude"}, {"apiKey", "short"}, {"model", "claude-opus-5"}}),
              command("configure_tool", {{"toolId", "openclaw"}, {"apiKey", kKey}, {"model", "m"}}),
              command("disconnect_tool", {{"toolId", "opencode"}}), command("get_tool_statuses", OrderedJson::object()),
              command("configure_tool", {{"toolId", "claude"}, {"apiKey", kKey}, {"model", "claude-opus-5"}}),
              command("undo_config_write", {{"toolId", "claude"}}),
              command("configure_tool", {{"toolId", "grok"}, {"apiKey", kKey}, {"model", "grok-4.6"}})});
  EXPECT_EQ(run.child.exit_code, 0) << run.child.err;
  const auto error = [&run](int id) { return run.answer(id).value("error", std::string("(no error)")); };
  return {error(1), error(2), error(3), error(4), error(5), tool_name(run.answer(6)["ok"], "codex"),
          error(8), error(9)};
}

TEST(TextsConsole, EachTextInEnglishAndInChinese) {
  TempDir dir;
  const std::string claude = dir / "home-zh" + "/.claude/settings.json";
  const std::string claude_en = dir / "home-en" + "/.claude/settings.json";
  const std::vector<TextRow> rows{
      {"an unknown command", "未知命令：no_such_command", "Unknown command: no_such_command"},
      {"a missing argument", "命令 configure_tool 缺少参数 apiKey",
       "Command configure_tool is missing the argument apiKey"},
      {"a refused key", "API Key 格式无效", "The API key is malformed"},
      {"a configuration refusal", "该工具尚未提供配置适配器", "This tool cannot be configured yet"},
      {"a disconnect with nothing of ours", "没有本应用写入的 VELMAR 配置可断开",
       "There is no VELMAR configuration written by this app to disconnect"},
      {"a tool's name", "Codex 命令行", "Codex CLI"},
      {"a text with a path", "撤销将移除本次新建的配置文件 " + claude + "（移除前会先备份）。确定撤销？",
       "Undoing will remove the configuration file this write created: " + claude_en +
           " (it is backed up first). Undo?"},
      {"a text with a number", "现有配置超过 16 MiB，未进行覆盖",
       "The existing configuration is larger than 16 MiB and was not overwritten"},
  };
  const std::vector<std::string> chinese = texts_in("zh_CN.UTF-8", dir);
  const std::vector<std::string> english = texts_in("en_US.UTF-8", dir);
  ASSERT_EQ(chinese.size(), rows.size());
  ASSERT_EQ(english.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(chinese[i], rows[i].chinese) << rows[i].what;
    EXPECT_EQ(english[i], rows[i].english) << rows[i].what;
  }
}

}  // namespace
}  // namespace velmar::toolconfig
