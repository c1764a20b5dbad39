// The preview of a write, for every writer that writes a file: it shows
// exactly the text the write then gives the file, changes nothing itself,
// masks the key in what the page gets, and refuses what the write refuses
// with the write's own text.

#include <gtest/gtest.h>

#include "native/support/wire_json.hpp"
#include "native/toolconfig/members.hpp"
#include "tests/toolconfig/writer_fixture.hpp"

namespace velmar::toolconfig {
namespace {

using testing::kKey;
using testing::kModel;

class Preview : public testing::WriterTest {
 protected:
  ConfigWriteLock lock;
};

TEST_P(Preview, ShowsExactlyWhatTheWriteThenWritesAndWritesNothing) {
  const auto& writer = GetParam();
  for (const bool rich : {false, true}) {
    SCOPED_TRACE(rich ? "a rich file of the tool's own" : "no file yet");
    if (rich) write(target(), writer.golden("rich.before"));
    const auto before = tree(home);

    auto preview = preview_config(context, lock, writer.tool_id, "  " + std::string(kKey) + "\n", kModel);
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_EQ(tree(home), before);
    EXPECT_EQ(preview->target, target());
    EXPECT_EQ(preview->current, rich ? read(target()) : std::nullopt);
    EXPECT_EQ(preview->text, writer.golden(rich ? "rich.after" : "new"));
    const std::string shown = wire::to_json(*preview).dump();
    EXPECT_EQ(shown.find(kKey), std::string::npos) << shown;

    ASSERT_TRUE(configure_tool(context, lock, writer.tool_id, kKey, kModel));
    EXPECT_EQ(read(target()), preview->text);
  }
}

TEST_P(Preview, RefusesWhatTheWriteRefusesWithItsText) {
  const auto& writer = GetParam();
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nothing: a folder in the file's place
    std::string key = kKey;
    std::string model = kModel;
  };
  const std::string unreadable = writer.writer->format == TextFormat::toml ? "[[[ broken" : "{ broken";
  const Case cases[] = {
      {"not the format", unreadable},
      {"not UTF-8", std::string("model = \"\xff\"\n")},
      {"a folder", std::nullopt},
      {"a key the test refuses", std::string(), "short"},
      {"no model", std::string(), kKey, "  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriterHome fresh;
    if (c.content) {
      if (!c.content->empty()) fresh.write(fresh.file_of(writer), *c.content);
    } else {
      fresh.fs.add_folder(fresh.file_of(writer));
    }
    const auto before = fresh.tree(fresh.home);
    auto preview = preview_config(fresh.context, lock, writer.tool_id, c.key, c.model);
    ASSERT_FALSE(preview);
    auto write = configure_tool(fresh.context, lock, writer.tool_id, c.key, c.model);
    ASSERT_FALSE(write);
    EXPECT_EQ(preview.error(), write.error());
    EXPECT_EQ(fresh.tree(fresh.home), before);
  }
}

// A write given the preview's token is made only to the file that preview
// read: a file changed, made or removed since is refused with one text and
// left as it is, with no backup and no temporary file; without the token the
// write goes ahead as ever.
TEST_P(Preview, AWriteGivenThePreviewsTokenRefusesAFileChangedSince) {
  const auto& writer = GetParam();
  const std::string rich = writer.golden("rich.before");
  const std::string other = writer.writer->format == TextFormat::toml ? "# mine\n" : "{}\n";
  struct Case {
    const char* name = "";
    std::optional<std::string> previewed;  // the file the preview reads (nothing: none)
    std::optional<std::string> written;    // the file the write finds
    bool token = false;
    bool refused = false;
  };
  const Case cases[] = {
      {"the same bytes written again", rich, rich, true, false},
      {"still no file", std::nullopt, std::nullopt, true, false},
      {"changed", rich, rich + "\n", true, true},
      {"made", std::nullopt, other, true, true},
      {"removed", rich, std::nullopt, true, true},
      {"changed, no token", rich, other, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriterHome fresh;
    ConfigWriteLock case_lock;
    const std::string file = fresh.file_of(writer);
    if (c.previewed) fresh.write(file, *c.previewed);
    auto preview = preview_config(fresh.context, case_lock, writer.tool_id, kKey, kModel);
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_EQ(preview->file_token, file_token(c.previewed));

    if (c.written) {
      fresh.write(file, *c.written);
    } else {
      fresh.remove(file);
    }
    auto expected = preview_config(fresh.context, case_lock, writer.tool_id, kKey, kModel);
    ASSERT_TRUE(expected) << expected.error();
    const auto before = fresh.tree(fresh.home);

    std::optional<std::string_view> token;
    if (c.token) token = preview->file_token;
    auto write = configure_tool(fresh.context, case_lock, writer.tool_id, kKey, kModel, token);
    if (c.refused) {
      ASSERT_FALSE(write);
      EXPECT_EQ(write.error(), "配置文件在预览后已被修改，请查看新的更改");
      EXPECT_EQ(fresh.tree(fresh.home), before);
      EXPECT_EQ(fresh.read(file), c.written);
      EXPECT_FALSE(case_lock.last_write(writer.tool_id));
    } else {
      ASSERT_TRUE(write) << write.error();
      EXPECT_EQ(fresh.read(file), expected->text);
    }
  }
}

// The token stands for the bytes alone: a digest, never the file or its key.
TEST_P(Preview, TheTokenIsADigestOfTheFileOrNoneWithoutOne) {
  const auto& writer = GetParam();
  auto none = preview_config(context, lock, writer.tool_id, kKey, kModel);
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(wire::to_json(*none).at("fileToken"), "none");

  write(target(), writer.golden("rich.after"));
  auto written = preview_config(context, lock, writer.tool_id, kKey, kModel);
  ASSERT_TRUE(written) << written.error();
  const std::string token = wire::to_json(*written).at("fileToken");
  EXPECT_EQ(token, sha256_hex(read(target()).value_or("")));
  EXPECT_EQ(token.size(), 64U);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
}

INSTANTIATE_TEST_SUITE_P(EachWriter, Preview, ::testing::ValuesIn(testing::writers_under_test()),
                         testing::writer_test_name);

TEST(PreviewLimits, AFileTooLargeToShowIsSaidSoAndAnUnknownToolAsTheWriteSays) {
  ConfigWriteLock lock;
  testing::WriterHome home;
  const auto& codex = testing::writer_named("codex");
  home.write(home.file_of(codex), "# " + std::string(kMaxPreviewBytes, 'x') + "\n");
  auto large = preview_config(home.context, lock, codex.tool_id, kKey, kModel);
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error(), "配置超过 1 MiB，无法预览更改");

  auto unknown = preview_config(home.context, lock, "no-such-tool", kKey, kModel);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), configure_tool(home.context, lock, "no-such-tool", kKey, kModel).error());
}

}  // namespace
}  // namespace velmar::toolconfig
