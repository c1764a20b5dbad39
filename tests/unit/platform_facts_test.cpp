/*
 * Checks in one table which data folder follows from a platform's facts, a home folder and
 * XDG_DATA_HOME, all handed over as arguments.
 */
#include "native/platform/platform_facts.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmar::platform {
namespace {

// Linux follows an absolute XDG_DATA_HOME; macOS keeps its data below the
// home folder whatever the variable says.
TEST(PlatformFacts, UserDataFolderOfBothPlatforms) {
  using Text = std::optional<std::string>;
  struct Case {
    // Held by reference, so the facts must outlive the table.
    const PlatformFacts& facts;
    // std::nullopt stands for a variable that is not set, "" for one set to nothing. The table
    // expects both to count as absent.
    Text home;
    Text xdg_data_home;
    Text folder;
  };
  const std::vector<Case> cases{
      {linux_facts(), "/home/u", std::nullopt, "/home/u/.local/share"},
      {linux_facts(), "/home/u", "/data/u", "/data/u"},
      {linux_facts(), "/home/u", "relative/data", "/home/u/.local/share"},
      {linux_facts(), "/home/u", "", "/home/u/.local/share"},
      {linux_facts(), std::nullopt, "/data/u", "/data/u"},
      {linux_facts(), std::nullopt, std::nullopt, std::nullopt},
      {linux_facts(), "", std::nullopt, std::nullopt},
      {macos_facts(), "/Users/u", std::nullopt, "/Users/u/Library/Application Support"},
      {macos_facts(), "/Users/u", "/data/u", "/Users/u/Library/Application Support"},
      {macos_facts(), std::nullopt, "/data/u", std::nullopt},
  };
  for (const Case& c : cases) {
    // Compares optionals, so "no folder" differs from an empty path.
    EXPECT_EQ(user_data_folder(c.facts, c.home, c.xdg_data_home), c.folder)
        << c.facts.file_manager << " home=" << c.home.value_or("(none)")
        << " XDG_DATA_HOME=" << c.xdg_data_home.value_or("(none)");
  }
}

}  // namespace
}  // namespace velmar::platform
