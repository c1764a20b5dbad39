// What every configuration writer that writes a file must do, in a fresh
// home on the in-memory disk, with its golden files: the exact text from
// nothing, the same file and one backup when written twice, nothing without
// a home, a refusal that leaves the file alone, a rich file of the tool's own
// kept but for our members (and still read by an independent reader), and a
// reader that finds what the writer wrote.

#include <gtest/gtest.h>

#include <algorithm>

#include "native/toolconfig/config_states.hpp"
#include "tests/toolconfig/writer_fixture.hpp"

namespace velmar::toolconfig {
namespace {

using testing::kKey;
using testing::kModel;
using testing::loads_independently;

class Writer : public testing::WriterTest {};

// The folders of a path below the home folder, each, then the path.
std::vector<std::string> path_and_parents(std::string_view relative) {
  std::vector<std::string> out;
  std::string partial;
  while (!relative.empty()) {
    const std::size_t slash = relative.find('/');
    if (!partial.empty()) partial += '/';
    partial += relative.substr(0, slash);
    out.push_back(partial);
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
  }
  return out;
}

TEST_P(Writer, FromNothingCreatesTheFolderAndTheExactFile) {
  auto written = GetParam().write(context, kKey, kModel);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(written->target, target());
  EXPECT_FALSE(written->backup);
  EXPECT_EQ(read(target()), GetParam().golden("new"));
  // Only the file and its folders, and the record of what was written: no
  // backup, no leftovers.
  auto expected = path_and_parents(GetParam().relative);
  const auto record = path_and_parents(".local/share/VELMAR Deruzev/records/" +
                                       std::string(GetParam().writer->backup_folder) + ".json");
  expected.insert(expected.end(), record.begin(), record.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(tree(home), expected);
}

TEST_P(Writer, TwiceInARowGivesTheSameFileAndOneBackup) {
  ASSERT_TRUE(GetParam().write(context, kKey, kModel));
  auto first = read(target());
  auto second = GetParam().write(context, kKey, kModel);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(read(target()), first);
  auto kept = names(backups());
  ASSERT_EQ(kept.size(), 1U);
  EXPECT_TRUE(kept[0].starts_with(GetParam().file_name() + ".")) << kept[0];
  EXPECT_TRUE(kept[0].ends_with(".bak")) << kept[0];
  EXPECT_EQ(second->backup, backups() + "/" + kept[0]);
  EXPECT_EQ(read(backups() + "/" + kept[0]), first);
  EXPECT_EQ(names(folder_of(GetParam())), std::vector<std::string>{GetParam().file_name()});
}

TEST_P(Writer, WithoutAHomeNothingIsWritten) {
  context.home.reset();
  auto written = GetParam().write(context, kKey, kModel);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "无法确定用户目录");
  EXPECT_FALSE(exists(home));
}

TEST_P(Writer, AFolderInPlaceOfTheFileIsRefused) {
  write(target() + "/inside", "x");
  auto written = GetParam().write(context, kKey, kModel);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "现有配置不是普通文件，未进行覆盖");
  EXPECT_FALSE(exists(home + "/.local"));
}

TEST_P(Writer, AKeyTheFormatCannotHoldLeavesTheFileAlone) {
  const std::string existing = GetParam().golden("new");
  write(target(), existing);
  auto written = GetParam().write(context, "bad-\xff-key-bytes", kModel);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), GetParam().golden("bad-key.error"));
  EXPECT_EQ(read(target()), existing);
  EXPECT_FALSE(exists(home + "/.local"));
}

TEST_P(Writer, ARichFileKeepsEverythingButOurMembers) {
  const std::string before = GetParam().golden("rich.before");
  write(target(), before);
  auto written = GetParam().write(context, kKey, kModel);
  ASSERT_TRUE(written) << written.error();
  const std::string after = GetParam().golden("rich.after");
  EXPECT_EQ(read(target()), after);
  ASSERT_TRUE(written->backup);
  EXPECT_EQ(read(*written->backup), before);
  EXPECT_EQ(names(backups()).size(), 1U);
  loads_independently(*GetParam().writer, after);
}

TEST_P(Writer, ItsReaderFindsWhatItWrote) {
  for (const char* golden : {"new", "rich.after"}) {
    auto endpoint = GetParam().writer->read(GetParam().golden(golden));
    ASSERT_TRUE(endpoint) << golden << ": " << endpoint.error();
    ASSERT_TRUE(endpoint->base_url) << golden;
    EXPECT_TRUE(same_origin(*endpoint->base_url, testing::kOrigin)) << *endpoint->base_url;
    EXPECT_EQ(endpoint->api_key, kKey) << golden;
  }
  EXPECT_FALSE(GetParam().writer->read("\x01{[ not a file of any format"));
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, Writer, ::testing::ValuesIn(testing::writers_under_test()),
                         testing::writer_test_name);

// Every catalogue row that names a writer names one that exists.
TEST(Writers, EveryCatalogueRowNamesAnExistingWriter) {
  for (const tools::ToolEntry& tool : tools::catalogue()) {
    if (tool.writer.empty()) continue;
    const WriterEntry* writer = find_writer(tool.writer);
    ASSERT_NE(writer, nullptr) << tool.id;
    EXPECT_EQ(writes_a_file(*writer), tool.config_target.has_value()) << tool.id;
  }
  EXPECT_EQ(find_writer(""), nullptr);
  EXPECT_EQ(find_writer("no-such-writer"), nullptr);
}

}  // namespace
}  // namespace velmar::toolconfig
