/*
 * Checks how paths are joined, cut and compared, and how a search path is split, with literal
 * inputs and no files set up.
 */
#include "native/support/path.hpp"

#include <gtest/gtest.h>

namespace velmar::path {
namespace {

TEST(Path, JoinsParentsAndComparesByComponents) {
  EXPECT_EQ(join("", "codex"), "codex");
  EXPECT_EQ(join("/usr/local/bin/", "codex"), "/usr/local/bin/codex");
  EXPECT_EQ(join("/usr/local/bin", "codex"), "/usr/local/bin/codex");
  EXPECT_EQ(join("/h", "/abs"), "/abs");
  EXPECT_EQ(parent("/a/b/c"), "/a/b");
  EXPECT_EQ(parent("/a"), "/");
  EXPECT_EQ(parent("a"), ".");
  // A trailing slash adds no component, so the parent is that of /a/b.
  EXPECT_EQ(parent("/a/b/"), "/a");
  EXPECT_EQ(file_name("/a/b.toml"), "b.toml");
  EXPECT_TRUE(same_components("/usr/local/bin/", "/usr/local/bin"));
  EXPECT_TRUE(same_components("/usr//local/./bin", "/usr/local/bin"));
  // The leading slash counts: a relative path never equals an absolute one.
  EXPECT_FALSE(same_components("usr/local/bin", "/usr/local/bin"));
  EXPECT_FALSE(same_components("", "."));
}

TEST(Path, SplitsASearchPathKeepingEmptyEntries) {
  using Folders = std::vector<std::string_view>;
  EXPECT_EQ(search_path_folders("/usr/bin:/bin"), (Folders{"/usr/bin", "/bin"}));
  // Three colons give four entries, the empty ones included.
  EXPECT_EQ(search_path_folders(":/bin::"), (Folders{"", "/bin", "", ""}));
  EXPECT_EQ(search_path_folders(""), (Folders{""}));
}

}  // namespace
}  // namespace velmar::path
