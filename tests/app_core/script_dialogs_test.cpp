// The page's alerts and confirmations as the window's questions: the action
// each confirmation of the page asks about, read in either language.

#include "native/app/script_dialogs.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmar::app {
namespace {

using i18n::Language;
using Kind = ScriptDialog::Kind;

// The page's confirmations as its catalogues (ui/src/i18n) write them, and
// the native side's question before an undo removes a file.
TEST(ScriptDialogs, EachConfirmationOfThePageNamesItsActionInItsLanguage) {
  struct Case {
    const char* name;
    Language page;
    std::string message;
    QuestionDialog question;  // the message is the one asked
  };
  const std::string zh = "VELMAR 工具箱";
  const std::string en = "VELMAR Toolbox";
  const std::string disconnect_zh =
      "断开 VELMAR 将从 ~/.codex/config.toml 中移除本应用写入的配置，其他内容保持不变（文件会先备份）。确定断开？";
  const std::string disconnect_en =
      "Disconnecting VELMAR removes the settings this app wrote from ~/.codex/config.toml and leaves everything else "
      "as it is (the file is backed up first). Disconnect?";
  const std::string install_zh = "确定安装 Codex？安装器将运行官方 npm 包安装命令。";
  const std::string install_en = "Install Codex? The installer runs the official npm package's install command.";
  const std::string delete_zh = "确定删除密钥“work”？该操作不可撤销。";
  const std::string delete_en = "Delete the key “work”? This cannot be undone.";
  const std::string undo_zh = "撤销将移除本次新建的配置文件 /home/u/.grok/config.toml（移除前会先备份）。确定撤销？";
  const std::string undo_en =
      "Undoing will remove the configuration file this write created: /home/u/.grok/config.toml (it is backed up "
      "first). Undo?";
  const std::string restore_zh = "将用备份 config.toml.1 替换 ~/.codex/config.toml，当前文件会先备份。";
  const std::string restore_en =
      "Replace ~/.codex/config.toml with the backup config.toml.1? The current file is backed up first.";
  const Case cases[] = {
      {"disconnect", Language::zh, disconnect_zh, {zh, "", "断开", "取消", true}},
      {"disconnect in English", Language::en, disconnect_en, {en, "", "Disconnect", "Cancel", true}},
      {"install", Language::zh, install_zh, {zh, "", "安装", "取消", false}},
      {"install in English", Language::en, install_en, {en, "", "Install", "Cancel", false}},
      {"delete a key", Language::zh, delete_zh, {zh, "", "删除", "取消", true}},
      {"delete a key in English", Language::en, delete_en, {en, "", "Delete", "Cancel", true}},
      {"undo removing the file", Language::zh, undo_zh, {zh, "", "撤销", "取消", true}},
      {"undo removing the file in English", Language::en, undo_en, {en, "", "Undo", "Cancel", true}},
      {"any other confirmation", Language::zh, restore_zh, {zh, "", "确定", "取消", false}},
      {"any other confirmation in English", Language::en, restore_en, {en, "", "OK", "Cancel", false}},
      // A question asked before the page's language reached the native
      // side: it is answered in the language it is written in.
      {"an English question, the page still Chinese", Language::zh, delete_en, {en, "", "Delete", "Cancel", true}},
      {"a Chinese question, the page already English", Language::en, install_zh, {zh, "", "安装", "取消", false}},
      // Only the beginning or the end the page writes counts.
      {"the action's words elsewhere", Language::zh, "是否确定安装 Codex", {zh, "", "确定", "取消", false}},
      {"the action's word alone", Language::en, "Disconnect? Later.", {en, "", "OK", "Cancel", false}},
      {"empty", Language::en, "", {en, "", "OK", "Cancel", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuestionDialog expected = c.question;
    expected.message = c.message;
    EXPECT_EQ(question_for(Kind::confirm, c.message, c.page), std::optional<QuestionDialog>(expected));
  }
}

TEST(ScriptDialogs, AnAlertHasOneButtonAndTheRestStayTheWebViews) {
  EXPECT_EQ(question_for(Kind::alert, "确定删除密钥“x”", Language::zh),
            std::optional<QuestionDialog>({"VELMAR 工具箱", "确定删除密钥“x”", "确定", "", false}));
  EXPECT_EQ(question_for(Kind::alert, "Saved.", Language::en),
            std::optional<QuestionDialog>({"VELMAR Toolbox", "Saved.", "OK", "", false}));
  for (const Kind kind : {Kind::prompt, Kind::before_unload}) {
    EXPECT_EQ(question_for(kind, "确定安装 Codex？", Language::zh), std::nullopt);
  }
}

}  // namespace
}  // namespace velmar::app
