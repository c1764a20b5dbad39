// Disconnecting, for every writer that writes a file: what our writes put in
// is taken out and the values they replaced come back, everything else
// stays; members changed since are left alone and named; the file goes when
// nothing else is in it; the record of what we wrote never holds the key;
// an undo brings back the connected file; and the configuration states tell
// when a member we wrote has been changed elsewhere.

#include "native/toolconfig/disconnect.hpp"

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "native/toml/toml.hpp"
#include "native/toolconfig/backups.hpp"
#include "native/toolconfig/config_states.hpp"
#include "native/toolconfig/json_config.hpp"
#include "native/toolconfig/members.hpp"
#include "tests/toolconfig/writer_fixture.hpp"

namespace velmar::toolconfig {
namespace {

using testing::kKey;
using testing::kModel;
using testing::list_tree;
using testing::read_file;
using testing::write_file;

// Takes each writer through configure, disconnect, undo and state queries on a home of its own and
// compares the tool's file both by members and by bytes. The golden texts supply the fixed points:
// "new" is a first write, "rich.before" a user's file and "rich.after" the same file once written.
// Several tests spoil the file, the record, the backups or the records folder between write and
// disconnect, then check what is left alone, named or refused. The constant is the refusal when
// there is nothing to take out.
constexpr std::string_view kNothingOfOurs = "没有本应用写入的 VELMAR 配置可断开";

// Text that does not parse is reported as a failure and then treated as having no members, so the
// caller goes on to its comparison instead of dereferencing an error.
Members members_of(const testing::WriterUnderTest& writer, const std::string& text) {
  auto members = read_members(writer.writer->format, text);
  EXPECT_TRUE(members) << members.error();
  return members ? *members : Members{};
}

// The text with the value at `path` set to the string "changed elsewhere".
std::string with_member_changed(const testing::WriterUnderTest& writer, const std::string& text,
                                const MemberPath& path) {
  if (writer.writer->format == TextFormat::json) {
    Json root = Json::parse(text);
    Json* at = &root;
    // Stops one step before the end: for the path env, KEEP it moves to env, and the line below
    // sets KEEP there. A pointer is used because assigning to a reference would overwrite the
    // root.
    for (std::size_t i = 0; i + 1 < path.size(); ++i) at = &(*at)[path[i]];
    (*at)[path.back()] = "changed elsewhere";
    return root.dump(2);
  }
  auto document = toml::Document::parse(text);
  EXPECT_TRUE(document);
  std::optional<toml::Table> table = document->root();
  // The same walk for TOML. The table refers into the document, so the value set through it
  // appears in what document->print() returns.
  for (std::size_t i = 0; i + 1 < path.size(); ++i) table = table->find_table(path[i]);
  EXPECT_TRUE(table->set_string(path.back(), "changed elsewhere"));
  return document->print();
}

// Line ends are dropped, and a final line feed adds no empty entry.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Adds to the shared writer fixture the operations under test, each bound to the parameter's tool
// and to the fixture's context, so the test bodies read as a sequence of user actions.
class Disconnect : public testing::WriterTest {
 protected:
  // One lock for the whole test, passed to each configure, disconnect and undo, so every step must
  // leave it usable.
  ConfigWriteLock lock;

  // The key can be changed for a second write that has to differ from the first.
  [[nodiscard]] Result<tools::ToolActionResult> configure(const std::string& key = kKey) {
    return configure_tool(context, lock, GetParam().tool_id, key, kModel);
  }
  [[nodiscard]] Result<tools::ToolActionResult> disconnect() {
    return disconnect_tool(context, lock, GetParam().tool_id);
  }
  // Asks for the states of all tools and picks the one under test. If it is missing, the failure
  // is recorded and a default state returned, so the test continues.
  [[nodiscard]] ToolConfigState state() {
    auto states = tool_config_states(context);
    EXPECT_TRUE(states);
    for (const ToolConfigState& state : *states) {
      if (state.tool_id == GetParam().tool_id) return state;
    }
    ADD_FAILURE() << "no state for " << GetParam().tool_id;
    return {};
  }
  // Every file the app keeps outside the backups (which hold the tool's
  // file, key included, by design).
  [[nodiscard]] std::string app_files_text() const {
    // Ends in a slash because the relative names are appended to it directly.
    const std::string data = home + "/.local/share/VELMAR Deruzev/";
    std::string all;
    for (const std::string& relative : list_tree(data)) {
      if (relative.starts_with("backups")) continue;
      all += read_file(data + relative).value_or("");
    }
    return all;
  }
};

TEST_P(Disconnect, AfterAFirstWriteTheFileGoesAndUndoBringsItBack) {
  ASSERT_TRUE(configure());
  // Kept to check that the undo brings back the same bytes.
  const std::string written = *read_file(target());
  EXPECT_EQ(state().state, ConfigState::connected);
  EXPECT_FALSE(state().changed_outside);

  auto result = disconnect();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->message, "已断开 VELMAR，并移除了只含 VELMAR 配置的文件：" + target());
  EXPECT_FALSE(result->details);
  // The file did not exist before our write, so with our members gone nothing is left to keep.
  EXPECT_FALSE(testing::exists(target()));
  EXPECT_EQ(state().state, ConfigState::none);
  EXPECT_EQ(app_files_text().find(kKey), std::string::npos);

  // A disconnect is itself a change that can be undone.
  ASSERT_TRUE(undo_config_write(context, lock, GetParam().tool_id, false));
  EXPECT_EQ(read_file(target()), written);
  EXPECT_EQ(state().state, ConfigState::connected);
  EXPECT_FALSE(state().changed_outside);
  // The record came back with the file: it can be disconnected again.
  ASSERT_TRUE(disconnect());
  EXPECT_FALSE(testing::exists(target()));
}

TEST_P(Disconnect, FromARichFileOnlyOursGoesAndReplacedValuesComeBack) {
  const auto& writer = GetParam();
  const std::string before = writer.golden("rich.before");
  write_file(target(), before);
  ASSERT_TRUE(configure());
  ASSERT_TRUE(configure());  // a second write keeps the values of before the first
  const std::string written = *read_file(target());
  // Two writes must give the golden text of one; the second may not treat our own values as the
  // user's.
  ASSERT_EQ(written, writer.golden("rich.after"));

  auto result = disconnect();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->message, "已断开 VELMAR：" + target());
  const std::string after = *read_file(target());
  EXPECT_EQ(members_of(writer, after).values, members_of(writer, before).values) << after;
  // Tables are compared apart from values, so an empty table left behind shows up although no
  // value differs.
  EXPECT_EQ(members_of(writer, after).tables, members_of(writer, before).tables) << after;
  // Each line the write left as it was is still there, byte for byte.
  const auto after_lines = lines_of(after);
  for (const std::string& line : lines_of(writer.golden("rich.after"))) {
    const auto old_lines = lines_of(before);
    // Lines that the earlier file did not have came from the write and may go; only lines found in
    // both texts must survive the disconnect.
    if (std::find(old_lines.begin(), old_lines.end(), line) == old_lines.end()) continue;
    EXPECT_NE(std::find(after_lines.begin(), after_lines.end(), line), after_lines.end()) << line;
  }
  EXPECT_EQ(app_files_text().find(kKey), std::string::npos);
  // The tool no longer sends its requests here.
  auto endpoint = writer.writer->read(after);
  ASSERT_TRUE(endpoint);
  // A file without any base address passes too; the first operand also keeps the second from
  // dereferencing an empty value.
  EXPECT_FALSE(endpoint->base_url && same_origin(*endpoint->base_url, testing::kOrigin));
  // An independent reader finds the user's own file again.
  if (writer.writer->format == TextFormat::toml) {
    // The leading colons reach the toml++ library; a plain toml:: would find velmar::toml from in
    // here.
    EXPECT_EQ(::toml::parse(after), ::toml::parse(before));
  } else {
    EXPECT_EQ(Json::parse(after), Json::parse(before));
  }

  auto again = disconnect();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), kNothingOfOurs);
  // A refused disconnect must not rewrite the file.
  EXPECT_EQ(read_file(target()), after);
}

TEST_P(Disconnect, LeavesAndNamesWhatWasChangedSince) {
  ASSERT_TRUE(configure());
  const std::string written = *read_file(target());
  std::string changed = written;
  // Only the key is swapped. The base address still points here, so the tool stays connected while
  // the change is noticed.
  changed.replace(changed.find(kKey), std::string_view(kKey).size(), "sk-mine-9876543210");
  write_file(target(), changed);
  EXPECT_EQ(state().state, ConfigState::connected);
  EXPECT_TRUE(state().changed_outside);

  auto result = disconnect();
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(result->details);
  EXPECT_TRUE(result->details->starts_with("以下项在应用外修改过，未改动：")) << *result->details;
  const std::string after = *read_file(target());
  EXPECT_NE(after.find("sk-mine-9876543210"), std::string::npos) << after;
  // Only the changed key is left of ours, and it is named.
  Members left = members_of(GetParam(), after);
  // The record gives up its claim on the changed member but the file keeps it, so exactly one
  // value remains and the message must name that one.
  ASSERT_EQ(left.values.size(), 1U) << after;
  EXPECT_EQ(*result->details, "以下项在应用外修改过，未改动：" + member_display(left.values.begin()->first));

  auto again = disconnect();
  // Having been left to the user once, the changed key no longer counts as ours.
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), kNothingOfOurs);
}

TEST_P(Disconnect, EachMemberChangedElsewhereIsNoticed) {
  const auto& writer = GetParam();
  write_file(target(), writer.golden("rich.before"));
  ASSERT_TRUE(configure());
  const std::string written = *read_file(target());
  const Members ours = members_of(writer, written);
  const Members theirs = members_of(writer, writer.golden("rich.before"));
  int checked = 0;
  for (const auto& [path, value] : ours.values) {
    // A member is ours if the earlier file lacked it or had another value for it; the rest are
    // skipped.
    auto was = theirs.values.find(path);
    if (was != theirs.values.end() && was->second == value) continue;  // not changed by us
    SCOPED_TRACE(member_display(path));
    // Each round starts again from the written text, so one member differs at a time.
    write_file(target(), with_member_changed(writer, written, path));
    const ToolConfigState now = state();
    // Both outcomes count: changing the base address makes the tool look connected elsewhere,
    // while changing another member sets the flag.
    EXPECT_TRUE(now.state == ConfigState::other || now.changed_outside);
    ++checked;
  }
  // Fails if the loop skipped nearly everything and so proved nothing.
  EXPECT_GT(checked, 2);
  // Written again in another layout with the same values: nothing changed.
  write_file(target(), writer.writer->format == TextFormat::json ? Json::parse(written).dump() : written + "\n\n");
  EXPECT_FALSE(state().changed_outside);
}

TEST_P(Disconnect, NothingToTakeOutOfAFileWeNeverWrote) {
  // The missing file comes first, since the file written in the second round stays.
  for (const bool exists : {false, true}) {
    SCOPED_TRACE(exists ? "a file of the tool's own" : "no file");
    if (exists) write_file(target(), GetParam().golden("rich.before"));
    // Taken anew in each round, after the user's file is in place, so that anything a refused
    // disconnect adds, such as a data folder, shows up.
    const auto tree = list_tree(home);
    auto result = disconnect();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kNothingOfOurs);
    EXPECT_EQ(list_tree(home), tree);
  }
}

TEST_P(Disconnect, ARecordThatCannotBeTrustedIsNoRecord) {
  // The record is named after the writer's backup folder and not after the tool id.
  const std::string record =
      home + "/.local/share/VELMAR Deruzev/records/" + std::string(GetParam().writer->backup_folder) + ".json";
  struct Case {
    const char* name;
    // Runs only after configure has made the record, because two of the cases edit what is there.
    std::function<void()> spoil;
  };
  const Case cases[] = {
      {"not JSON", [&] { write_file(record, "{ broken"); }},
      {"another version", [&] { write_file(record, R"({"version": 99})"); }},
      {"another file",
       [&] {
         std::string text = *read_file(record);
         // The record names the file it speaks for; with ".other" added it is still readable but
         // belongs to a different file.
         text.replace(text.find(target()), target().size(), target() + ".other");
         write_file(record, text);
       }},
      {"readable by others",
       [&] {
         // The content stays untouched: the added read permission alone is enough for the record
         // to be ignored.
         std::filesystem::permissions(record, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(configure());
    c.spoil();
    // Whether a tool is connected is read from its own file and needs no record. Without one there
    // is nothing to compare, so no change is reported either.
    EXPECT_EQ(state().state, ConfigState::connected);
    EXPECT_FALSE(state().changed_outside);
    auto result = disconnect();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kNothingOfOurs);
    // Removing both lets the next case begin again with a first write.
    std::filesystem::remove(target());
    std::filesystem::remove(record);
  }
  // A record that cannot be kept leaves the write as it was.
  std::filesystem::create_directories(record);
  ASSERT_TRUE(configure());
  EXPECT_EQ(read_file(target()), GetParam().golden("new"));
}

TEST_P(Disconnect, WhatTheUserRemovedInBetweenStaysRemoved) {
  write_file(target(), GetParam().golden("rich.before"));
  ASSERT_TRUE(configure());
  std::filesystem::remove(target());
  // This write finds no file, so the user's earlier values no longer count as replaced. The
  // disconnect must remove the file and not revive them from the older backup.
  ASSERT_TRUE(configure());
  auto result = disconnect();
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->details);
  EXPECT_FALSE(testing::exists(target())) << read_file(target()).value_or("");
}

TEST_P(Disconnect, AValueWhoseBackupIsGoneIsRemovedAndNamed) {
  write_file(target(), GetParam().golden("rich.before"));
  ASSERT_TRUE(configure());
  // The replaced values can only be fetched from these backups. With them gone the disconnect
  // still takes our values out, but has to name the members it could not restore.
  for (const std::string& name : testing::list_dir(backups())) std::filesystem::remove(backups() + "/" + name);
  auto result = disconnect();
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(result->details);
  EXPECT_TRUE(result->details->starts_with("以下项原来的值所在的备份已不存在，已移除：")) << *result->details;
  EXPECT_FALSE(state().state == ConfigState::connected);
}

TEST_P(Disconnect, ARecordThatCouldNotBeKeptIsNotBelieved) {
  ASSERT_TRUE(configure());
  const std::string records = home + "/.local/share/VELMAR Deruzev/records";
  // Opening the folder to everyone keeps the next write from storing its record, while the one
  // from the first write may still lie there.
  std::filesystem::permissions(records, std::filesystem::perms::all);
  ASSERT_TRUE(configure("sk-second-0123456789"));
  const std::string written = *read_file(target());
  // The second key differs from the first, so believing the old record would report our own write
  // as a change made elsewhere.
  EXPECT_FALSE(state().changed_outside);
  auto result = disconnect();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kNothingOfOurs);
  EXPECT_EQ(read_file(target()), written);
}

// Runs each test above once for every writer that the fixture lists.
INSTANTIATE_TEST_SUITE_P(EachWriter, Disconnect, ::testing::ValuesIn(testing::writers_under_test()),
                         testing::writer_test_name);

}  // namespace
}  // namespace velmar::toolconfig

namespace velmar::toolconfig {
namespace {

// A file of very many members is written as any other, but not compared:
// its members would cost more memory than the file deserves.
TEST(DisconnectLimits, AFileOfTooManyMembersIsWrittenButNotCompared) {
  // A plain home instead of the fixture, since one JSON writer is enough to reach the limit.
  testing::WriterHome home;
  const auto& writer = testing::writer_named("claude");
  std::string text = R"({"permissions": {)";
  // Counts up to and including kMaxMembers, which makes one member more than the limit before ours
  // are added. The comma goes in front of each member but the first.
  for (std::size_t i = 0; i <= kMaxMembers; ++i) text += (i > 0 ? ",\"k" : "\"k") + std::to_string(i) + "\": 1";
  text += "}}";
  write_file(home.file_of(writer), text);
  ConfigWriteLock lock;
  ASSERT_TRUE(configure_tool(home.context, lock, writer.tool_id, kKey, kModel));
  auto states = tool_config_states(home.context);
  ASSERT_TRUE(states);
  // Too many members to compare means that no change is claimed; the query as a whole still
  // succeeds for the other tools.
  for (const ToolConfigState& state : *states) EXPECT_FALSE(state.changed_outside) << state.tool_id;
  auto result = disconnect_tool(home.context, lock, writer.tool_id);
  ASSERT_FALSE(result);
  // Differs from the usual refusal, so the user learns that the file was too large to compare and
  // not that nothing of ours was in it.
  EXPECT_EQ(result.error(), "配置项过多，无法比较");
}

}  // namespace
}  // namespace velmar::toolconfig
