#include "native/tools/catalogue.hpp"

#include <gtest/gtest.h>

namespace velmar::tools {
namespace {

TEST(Catalogue, LooksUpIdsByteForByte) {
  EXPECT_EQ(find_tool("Codex"), nullptr);
  EXPECT_EQ(find_tool("codex "), nullptr);
  EXPECT_EQ(find_tool(""), nullptr);
  ASSERT_NE(find_tool("openclaw"), nullptr);
  EXPECT_EQ(find_tool("openclaw")->name, "OpenClaw");
  EXPECT_EQ(find_tool("opencode")->name, "OpenCode");
  ASSERT_EQ(catalogue().size(), 8U);
  EXPECT_EQ(catalogue().front().id, "codex");
  EXPECT_EQ(catalogue().back().id, "claude-desktop");
}

TEST(Catalogue, ActionResultSerialisesNullDetailsAndEmptyFiles) {
  EXPECT_EQ(to_json(ToolActionResult{"完成", std::nullopt, {}}).dump(),
            R"({"message":"完成","details":null,"changedFiles":[]})");
  EXPECT_EQ(to_json(ToolActionResult{"m", "out", {"/h/.codex/config.toml"}}).dump(),
            R"({"message":"m","details":"out","changedFiles":["/h/.codex/config.toml"]})");
}

}  // namespace
}  // namespace velmar::tools
