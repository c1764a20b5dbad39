// undo_config_write: the last configure_tool of each tool is remembered with
// the backup it made, and undone exactly: that backup put back, or the file
// the write made removed after the user confirmed it. On the in-memory disk.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native/toolconfig/backups.hpp"
#include "native/toolconfig/configure.hpp"
#include "tests/toolconfig/support.hpp"

namespace velmar::toolconfig {
namespace {

const std::string kKey = "sk-undo-0123456789";
const std::string kModel = "gpt-5.6";

// A home with Codex's file and its backups, one lock for the process.
class Undo : public ::testing::Test, protected testing::MemoryHome {
 protected:
  std::string codex = home + "/.codex/config.toml";
  std::string backups = home + "/.local/share/VELMAR Deruzev/backups/codex";
  ConfigWriteLock lock;

  [[nodiscard]] Result<tools::ToolActionResult> configure(const std::string& tool, const std::string& key = kKey) {
    return configure_tool(context, lock, tool, key, kModel);
  }
  [[nodiscard]] Result<tools::ToolActionResult> undo(const std::string& tool, bool confirmed = false) {
    return undo_config_write(context, lock, tool, confirmed);
  }
};

TEST_F(Undo, PutsBackTheFileTheWriteReplaced) {
  write(codex, "model = \"mine\"\n");
  ASSERT_TRUE(configure("codex"));
  const std::string written = *read(codex);
  ASSERT_EQ(names(backups).size(), 1U);

  auto undone = undo("codex");
  ASSERT_TRUE(undone) << undone.error();
  EXPECT_EQ(undone->message, "已恢复配置：" + codex);
  EXPECT_EQ(undone->changed_files, std::vector<std::string>{codex});
  EXPECT_EQ(read(codex), "model = \"mine\"\n");
  // The written file went to a backup of its own first.
  const auto kept = names(backups);
  ASSERT_EQ(kept.size(), 2U);
  EXPECT_EQ(read(backups + "/" + kept[1]), written);

  // Undone once; the record is gone.
  auto again = undo("codex");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "没有可撤销的配置写入");
  EXPECT_EQ(read(codex), "model = \"mine\"\n");
}

TEST_F(Undo, RemovesTheFileTheWriteMadeOnlyOnceConfirmed) {
  ASSERT_TRUE(configure("codex"));
  const std::string written = *read(codex);

  auto asked = undo("codex");
  ASSERT_FALSE(asked);
  EXPECT_EQ(asked.error(), "撤销将移除本次新建的配置文件 " + codex + "（移除前会先备份）。确定撤销？");
  EXPECT_EQ(asked.error(), removal_question(codex));
  EXPECT_EQ(read(codex), written);
  EXPECT_TRUE(names(backups).empty());

  auto removed = undo("codex", true);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(removed->message, "已移除配置：" + codex);
  EXPECT_FALSE(exists(codex));
  const auto kept = names(backups);
  ASSERT_EQ(kept.size(), 1U);
  EXPECT_EQ(read(backups + "/" + kept[0]), written);
  EXPECT_EQ(undo("codex", true).error(), "没有可撤销的配置写入");
}

TEST_F(Undo, UndoesOnlyTheLastWrite) {
  write(codex, "# first\n");
  ASSERT_TRUE(configure("codex", "sk-first-0123456789"));
  const std::string after_first = *read(codex);
  ASSERT_TRUE(configure("codex", "sk-second-0123456789"));
  auto undone = undo("codex", true);
  ASSERT_TRUE(undone) << undone.error();
  EXPECT_EQ(read(codex), after_first);
  EXPECT_EQ(undo("codex").error(), "没有可撤销的配置写入");
}

// What changed the file since the write, through this process, makes the
// record stale: another tool's write of the same file, a restore, an undo.
TEST_F(Undo, ALaterChangeOfTheFileForgetsTheWrite) {
  write(codex, "# mine\n");
  ASSERT_TRUE(configure("codex"));
  // The ChatGPT desktop app shares Codex's file.
  ASSERT_TRUE(configure("chatgpt-desktop"));
  EXPECT_EQ(undo("codex").error(), "没有可撤销的配置写入");
  ASSERT_TRUE(undo("chatgpt-desktop"));

  ASSERT_TRUE(configure("codex"));
  const auto kept = names(backups);
  ASSERT_FALSE(kept.empty());
  ASSERT_TRUE(restore_config_backup(context, lock, "codex", kept.front()));
  EXPECT_EQ(undo("codex").error(), "没有可撤销的配置写入");

  // Another tool's file leaves the record alone.
  ASSERT_TRUE(configure("codex"));
  ASSERT_TRUE(configure("pi"));
  EXPECT_TRUE(undo("codex"));
  EXPECT_EQ(undo("pi").error(), removal_question(home + "/.pi/agent/models.json"));
}

TEST_F(Undo, AFailedWriteOrUndoKeepsTheRecord) {
  write(codex, "# mine\n");
  ASSERT_TRUE(configure("codex"));
  // A refused write changes nothing, so the earlier one is still undone.
  EXPECT_EQ(configure("codex", "short").error(), "API Key 格式无效");
  // A backup that is gone fails the undo and keeps the record.
  const auto kept = names(backups);
  ASSERT_EQ(kept.size(), 1U);
  const std::string moved = home + "/moved.bak";
  ASSERT_TRUE(fs.rename(backups + "/" + kept[0], moved));
  EXPECT_EQ(undo("codex").error(), "备份不存在：" + kept[0]);
  ASSERT_TRUE(fs.rename(moved, backups + "/" + kept[0]));
  ASSERT_TRUE(undo("codex"));
  EXPECT_EQ(read(codex), "# mine\n");
}

TEST_F(Undo, NothingToUndoWithoutAWrite) {
  for (const char* tool : {"codex", "openclaw", "claude-desktop", "nope", ""}) {
    EXPECT_EQ(undo(tool, true).error(), "没有可撤销的配置写入") << tool;
  }
  // A refused write is no write either.
  EXPECT_FALSE(configure("claude-desktop"));
  EXPECT_EQ(undo("claude-desktop", true).error(), "没有可撤销的配置写入");
  EXPECT_FALSE(exists(home));
}

}  // namespace
}  // namespace velmar::toolconfig
