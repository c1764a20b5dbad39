#include "native/tools/catalogue.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "native/support/wire_json.hpp"

namespace velmar::tools {
namespace {

TEST(Catalogue, LooksUpIdsByteForByte) {
  EXPECT_EQ(find_tool("Codex"), nullptr);
  EXPECT_EQ(find_tool("codex "), nullptr);
  EXPECT_EQ(find_tool(""), nullptr);
  ASSERT_NE(find_tool("openclaw"), nullptr);
  EXPECT_EQ(find_tool("openclaw")->name, "OpenClaw");
  EXPECT_EQ(find_tool("opencode")->name, "OpenCode");
}

// The tools every user of this system has always had stay, in their order
// (a new tool may stand anywhere between them).
TEST(Catalogue, KeepsTheToolsItAlwaysHadInTheirOrder) {
  const std::vector<std::string_view> always{"codex",    "claude",          "grok",          "opencode", "pi",
                                             "openclaw", "chatgpt-desktop", "claude-desktop"};
  std::size_t next = 0;
  for (const ToolEntry& tool : catalogue()) {
    if (next < always.size() && tool.id == always[next]) ++next;
  }
  EXPECT_EQ(next, always.size());
  EXPECT_EQ(catalogue().front().id, "codex");
}

TEST(Catalogue, IdsAndNamesAreUnique) {
  std::set<std::string_view> ids;
  std::set<std::string_view> names;
  for (const ToolEntry& tool : catalogue()) {
    EXPECT_FALSE(tool.id.empty());
    EXPECT_TRUE(ids.insert(tool.id).second) << tool.id;
    EXPECT_TRUE(names.insert(tool.name).second) << tool.name;
    EXPECT_EQ(find_tool(tool.id), &tool);
  }
}

// What each kind needs to be detected, installed and started.
TEST(Catalogue, KindsAreConsistent) {
  for (const ToolEntry& tool : catalogue()) {
    SCOPED_TRACE(std::string(tool.id));
    EXPECT_FALSE(tool.command.empty());
    EXPECT_EQ(tool.is_desktop(), tool.desktop.has_value());
    if (tool.desktop) {
      EXPECT_TRUE(tool.desktop->macos_bundle.ends_with(".app"));
      EXPECT_FALSE(tool.desktop->start_failed.empty());
      EXPECT_FALSE(tool.npm_package.has_value());
      EXPECT_TRUE(tool.resume_arguments.empty());
    } else {
      // A command-line tool is installed from npm.
      EXPECT_TRUE(tool.npm_package.has_value());
    }
  }
}

// A tool the interface offers to configure has a writer, the file it writes
// and a model to propose; a file is only named with a writer.
TEST(Catalogue, ConfigurableToolsHaveAWriterAndATarget) {
  for (const ToolEntry& tool : catalogue()) {
    SCOPED_TRACE(std::string(tool.id));
    if (tool.supports_config) {
      EXPECT_FALSE(tool.writer.empty());
      EXPECT_TRUE(tool.config_target.has_value());
      EXPECT_TRUE(tool.default_model.has_value());
    }
    if (tool.config_target) {
      EXPECT_FALSE(tool.writer.empty());
      // Below the home folder, without a way out of it.
      const std::string_view target = *tool.config_target;
      EXPECT_FALSE(target.empty());
      EXPECT_NE(target.front(), '/');
      EXPECT_NE(target.front(), '~');
      EXPECT_EQ(target.find(".."), std::string_view::npos);
    }
    if (tool.chooses_model) {
      EXPECT_TRUE(tool.default_model.has_value());
    }
    EXPECT_FALSE(tool.icon.empty());
  }
}

TEST(Catalogue, ActionResultSerialisesNullDetailsAndEmptyFiles) {
  EXPECT_EQ(wire::to_json(ToolActionResult{"完成", std::nullopt, {}}).dump(),
            R"({"message":"完成","details":null,"changedFiles":[]})");
  EXPECT_EQ(wire::to_json(ToolActionResult{"m", "out", {"/h/.codex/config.toml"}}).dump(),
            R"({"message":"m","details":"out","changedFiles":["/h/.codex/config.toml"]})");
}

}  // namespace
}  // namespace velmar::tools
