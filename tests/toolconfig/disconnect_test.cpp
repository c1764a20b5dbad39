// Disconnecting, for every writer that writes a file: what our writes put in
// is taken out and the values they replaced come back, everything else
// stays; members changed since are left alone and named; the file goes when
// nothing else is in it; the record of what we wrote never holds the key;
// an undo brings back the connected file; and the configuration states tell
// when a member we wrote has been changed elsewhere. Then, case by case,
// files the user edited by hand after our writes.

#include "native/toolconfig/disconnect.hpp"

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <functional>
#include <map>
#include <sstream>

#include "native/support/path.hpp"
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

class Disconnect : public testing::WriterTest {
 protected:
  // One lock for the whole test, passed to each configure, disconnect and undo, so every step must
  // leave it usable.
  ConfigWriteLock lock;

  [[nodiscard]] Result<tools::ToolActionResult> configure(const std::string& key = kKey) {
    return configure_tool(context, lock, GetParam().tool_id, key, kModel);
  }
  [[nodiscard]] Result<tools::ToolActionResult> disconnect() {
    return disconnect_tool(context, lock, GetParam().tool_id);
  }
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
    const std::string data = home + "/.local/share/VELMAR Deruzev/";
    std::string all;
    for (const std::string& relative : tree(data)) {
      if (relative.starts_with("backups")) continue;
      all += read(data + relative).value_or("");
    }
    return all;
  }
};

TEST_P(Disconnect, AfterAFirstWriteTheFileGoesAndUndoBringsItBack) {
  ASSERT_TRUE(configure());
  const std::string written = *read(target());
  EXPECT_EQ(state().state, ConfigState::connected);
  EXPECT_FALSE(state().changed_outside);

  auto result = disconnect();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->message, "已断开 VELMAR，并移除了只含 VELMAR 配置的文件：" + target());
  EXPECT_FALSE(result->details);
  EXPECT_FALSE(exists(target()));
  EXPECT_EQ(state().state, ConfigState::none);
  EXPECT_EQ(app_files_text().find(kKey), std::string::npos);

  ASSERT_TRUE(undo_config_write(context, lock, GetParam().tool_id, false));
  EXPECT_EQ(read(target()), written);
  EXPECT_EQ(state().state, ConfigState::connected);
  EXPECT_FALSE(state().changed_outside);
  // The record came back with the file: it can be disconnected again.
  ASSERT_TRUE(disconnect());
  EXPECT_FALSE(exists(target()));
}

TEST_P(Disconnect, FromARichFileOnlyOursGoesAndReplacedValuesComeBack) {
  const auto& writer = GetParam();
  const std::string before = writer.golden("rich.before");
  write(target(), before);
  ASSERT_TRUE(configure());
  ASSERT_TRUE(configure());  // a second write keeps the values of before the first
  const std::string written = *read(target());
  ASSERT_EQ(written, writer.golden("rich.after"));

  auto result = disconnect();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->message, "已断开 VELMAR：" + target());
  const std::string after = *read(target());
  EXPECT_EQ(members_of(writer, after).values, members_of(writer, before).values) << after;
  EXPECT_EQ(members_of(writer, after).tables, members_of(writer, before).tables) << after;
  // No header of ours is left: each table is written as it was.
  EXPECT_EQ(members_of(writer, after).headers, members_of(writer, before).headers) << after;
  // Each line the write left as it was is still there, byte for byte.
  const auto after_lines = lines_of(after);
  for (const std::string& line : lines_of(writer.golden("rich.after"))) {
    const auto old_lines = lines_of(before);
    if (std::find(old_lines.begin(), old_lines.end(), line) == old_lines.end()) continue;
    EXPECT_NE(std::find(after_lines.begin(), after_lines.end(), line), after_lines.end()) << line;
  }
  EXPECT_EQ(app_files_text().find(kKey), std::string::npos);
  // The tool no longer sends its requests here.
  auto endpoint = writer.writer->read(after);
  ASSERT_TRUE(endpoint);
  EXPECT_FALSE(endpoint->base_url && same_origin(*endpoint->base_url, testing::kOrigin));
  // An independent reader finds the user's own file again.
  if (writer.writer->format == TextFormat::toml) {
    EXPECT_EQ(::toml::parse(after), ::toml::parse(before));
  } else {
    EXPECT_EQ(Json::parse(after), Json::parse(before));
  }

  auto again = disconnect();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), kNothingOfOurs);
  EXPECT_EQ(read(target()), after);
}

TEST_P(Disconnect, LeavesAndNamesWhatWasChangedSince) {
  ASSERT_TRUE(configure());
  const std::string written = *read(target());
  std::string changed = written;
  changed.replace(changed.find(kKey), std::string_view(kKey).size(), "sk-mine-9876543210");
  write(target(), changed);
  EXPECT_EQ(state().state, ConfigState::connected);
  EXPECT_TRUE(state().changed_outside);

  auto result = disconnect();
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(result->details);
  EXPECT_TRUE(result->details->starts_with("以下项在应用外修改过，未改动：")) << *result->details;
  const std::string after = *read(target());
  EXPECT_NE(after.find("sk-mine-9876543210"), std::string::npos) << after;
  // Only the changed key is left of ours, and it is named.
  Members left = members_of(GetParam(), after);
  ASSERT_EQ(left.values.size(), 1U) << after;
  EXPECT_EQ(*result->details, "以下项在应用外修改过，未改动：" + member_display(left.values.begin()->first));

  auto again = disconnect();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), kNothingOfOurs);
}

TEST_P(Disconnect, EachMemberChangedElsewhereIsNoticed) {
  const auto& writer = GetParam();
  write(target(), writer.golden("rich.before"));
  ASSERT_TRUE(configure());
  const std::string written = *read(target());
  const Members ours = members_of(writer, written);
  const Members theirs = members_of(writer, writer.golden("rich.before"));
  int checked = 0;
  for (const auto& [path, value] : ours.values) {
    auto was = theirs.values.find(path);
    if (was != theirs.values.end() && was->second == value) continue;  // not changed by us
    SCOPED_TRACE(member_display(path));
    write(target(), with_member_changed(writer, written, path));
    const ToolConfigState now = state();
    EXPECT_TRUE(now.state == ConfigState::other || now.changed_outside);
    ++checked;
  }
  EXPECT_GT(checked, 2);
  // Written again in another layout with the same values: nothing changed.
  write(target(), writer.writer->format == TextFormat::json ? Json::parse(written).dump() : written + "\n\n");
  EXPECT_FALSE(state().changed_outside);
}

TEST_P(Disconnect, NothingToTakeOutOfAFileWeNeverWrote) {
  for (const bool own_file : {false, true}) {
    SCOPED_TRACE(own_file ? "a file of the tool's own" : "no file");
    if (own_file) write(target(), GetParam().golden("rich.before"));
    const auto before = tree(home);
    auto result = disconnect();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kNothingOfOurs);
    EXPECT_EQ(tree(home), before);
  }
}

TEST_P(Disconnect, ARecordThatCannotBeTrustedIsNoRecord) {
  const std::string record =
      home + "/.local/share/VELMAR Deruzev/records/" + std::string(GetParam().writer->backup_folder) + ".json";
  struct Case {
    const char* name;
    std::function<void()> spoil;
  };
  const Case cases[] = {
      {"not JSON", [&] { write(record, "{ broken"); }},
      {"another version", [&] { write(record, R"({"version": 99})"); }},
      {"another file",
       [&] {
         std::string text = *read(record);
         text.replace(text.find(target()), target().size(), target() + ".other");
         write(record, text);
       }},
      {"readable by others", [&] { fs.set_mode(record, mode_of(record) | 0004U); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(configure());
    c.spoil();
    EXPECT_EQ(state().state, ConfigState::connected);
    EXPECT_FALSE(state().changed_outside);
    auto result = disconnect();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kNothingOfOurs);
    remove(target());
    remove(record);
  }
  // A record that cannot be kept leaves the write as it was.
  fs.add_folder(record);
  ASSERT_TRUE(configure());
  EXPECT_EQ(read(target()), GetParam().golden("new"));
}

TEST_P(Disconnect, WhatTheUserRemovedInBetweenStaysRemoved) {
  write(target(), GetParam().golden("rich.before"));
  ASSERT_TRUE(configure());
  remove(target());
  ASSERT_TRUE(configure());
  auto result = disconnect();
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->details);
  EXPECT_FALSE(exists(target())) << read(target()).value_or("");
}

TEST_P(Disconnect, AValueWhoseBackupIsGoneIsRemovedAndNamed) {
  write(target(), GetParam().golden("rich.before"));
  ASSERT_TRUE(configure());
  for (const std::string& name : names(backups())) remove(backups() + "/" + name);
  auto result = disconnect();
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(result->details);
  EXPECT_TRUE(result->details->starts_with("以下项原来的值所在的备份已不存在，已移除：")) << *result->details;
  EXPECT_FALSE(state().state == ConfigState::connected);
}

TEST_P(Disconnect, ARecordThatCouldNotBeKeptIsNotBelieved) {
  ASSERT_TRUE(configure());
  const std::string records = home + "/.local/share/VELMAR Deruzev/records";
  fs.set_mode(records, 0777);
  ASSERT_TRUE(configure("sk-second-0123456789"));
  const std::string written = *read(target());
  EXPECT_FALSE(state().changed_outside);
  auto result = disconnect();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kNothingOfOurs);
  EXPECT_EQ(read(target()), written);
}

// Runs each test above once for every writer that the fixture lists.
INSTANTIATE_TEST_SUITE_P(EachWriter, Disconnect, ::testing::ValuesIn(testing::writers_under_test()),
                         testing::writer_test_name);

}  // namespace
}  // namespace velmar::toolconfig

namespace velmar::toolconfig {
namespace {

// Disconnecting after the user edited the file by hand: only a member that
// still holds what we wrote makes the file ours to disconnect; a member we
// took out goes back only into the table it came from (one we made, or one
// still as our write left it); headers we added go once nothing is under
// them. A refusal changes nothing: the file's bytes, the backups, the record
// and what undo would undo stay as they were.
struct HandEdit {
  const char* name;
  const char* writer;
  std::string mine;  // the user's file before our first write; empty: none
  // The user's edits of what we wrote (nothing: none): `between`, after
  // which we write again, then `by_hand`.
  std::function<std::string(const testing::WriterUnderTest&, const std::string&)> between;
  std::function<std::string(const testing::WriterUnderTest&, const std::string&)> by_hand;
  // Replaces the record with an older build's, which knows neither the
  // tables' digests nor the headers we added.
  bool older_record = false;
  // The answer: a refusal, or "已断开 VELMAR：" with these details and the
  // file's text after it.
  bool refused = false;
  std::optional<std::string> details;
  std::string after;
};

constexpr const char* kHandKey = "sk-mine-9876543210";

// Sets every member our write changed (against `mine`) to another value.
std::string every_member_changed(const testing::WriterUnderTest& writer, const std::string& mine,
                                 const std::string& written) {
  const Members theirs = members_of(writer, mine);
  std::string text = written;
  for (const auto& [path, value] : members_of(writer, written).values) {
    auto was = theirs.values.find(path);
    if (was == theirs.values.end() || was->second != value) text = with_member_changed(writer, text, path);
  }
  return text;
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from << " in " << text;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The file the app keeps of each name below `folder`, with its bytes.
std::map<std::string, std::string> files_below(const testing::WriterHome& home, const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const std::string& relative : home.tree(folder)) {
    files[relative] = home.read(path::join(folder, relative)).value_or("");
  }
  return files;
}

void check(const HandEdit& c) {
  testing::WriterHome home;
  const auto& writer = testing::writer_named(c.writer);
  const std::string target = home.file_of(writer);
  const std::string data = home.home + "/.local/share/VELMAR Deruzev";
  const std::string record = data + "/records/" + std::string(writer.writer->backup_folder) + ".json";
  ConfigWriteLock lock;
  if (!c.mine.empty()) home.write(target, c.mine);
  ASSERT_TRUE(configure_tool(home.context, lock, writer.tool_id, kKey, kModel));
  if (c.between) {
    home.write(target, c.between(writer, *home.read(target)));
    ASSERT_TRUE(configure_tool(home.context, lock, writer.tool_id, kKey, kModel));
  }
  if (c.by_hand) home.write(target, c.by_hand(writer, *home.read(target)));
  if (c.older_record) {
    Json old = Json::parse(*home.read(record));
    auto strip = [](Json& one) {
      one.erase("madeHeaders");
      for (Json& member : one["members"]) member.erase("tableSha256");
    };
    strip(old["current"]);
    for (auto& one : old["byBackup"]) strip(one);
    home.write(record, old.dump());
  }
  const std::string before = *home.read(target);
  const auto backups_before = files_below(home, home.backups_of(writer));
  const std::string record_before = home.read(record).value_or("");
  const std::optional<LastWrite> undo_before = lock.last_write(writer.tool_id);

  auto result = disconnect_tool(home.context, lock, writer.tool_id);
  std::string answers;
  if (c.refused) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kNothingOfOurs);
    answers = result.error();
    EXPECT_EQ(home.read(target), before);
    EXPECT_EQ(files_below(home, home.backups_of(writer)), backups_before);
    EXPECT_EQ(home.read(record).value_or(""), record_before);
    const std::optional<LastWrite> undo_after = lock.last_write(writer.tool_id);
    ASSERT_EQ(undo_after.has_value(), undo_before.has_value());
    if (undo_after) {
      EXPECT_EQ(undo_after->target, undo_before->target);
      EXPECT_EQ(undo_after->backup_name, undo_before->backup_name);
    }
  } else {
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->message, "已断开 VELMAR：" + target);
    EXPECT_EQ(result->details, c.details);
    answers = result->message + result->details.value_or("");
    const std::string after = *home.read(target);
    EXPECT_EQ(after, c.after);
    testing::loads_independently(*writer.writer, after);
    // The one new backup holds the file as it was.
    auto backups_after = files_below(home, home.backups_of(writer));
    for (const auto& [name, bytes] : backups_before) {
      EXPECT_EQ(backups_after[name], bytes) << name;
      backups_after.erase(name);
    }
    ASSERT_EQ(backups_after.size(), 1U);
    EXPECT_EQ(backups_after.begin()->second, before);
    // And the undo brings it back.
    auto undone = undo_config_write(home.context, lock, writer.tool_id, false);
    ASSERT_TRUE(undone) << undone.error();
    EXPECT_EQ(home.read(target), before);
  }
  // Neither the key we wrote nor the user's own is in an answer or in a
  // file the app keeps outside its backups.
  std::string kept;
  for (const auto& [name, bytes] : files_below(home, data)) {
    if (!name.starts_with("backups")) kept += bytes;
  }
  for (const char* key : {kKey, kHandKey}) {
    EXPECT_EQ(answers.find(key), std::string::npos) << key;
    EXPECT_EQ(kept.find(key), std::string::npos) << key;
  }
}

TEST(DisconnectAfterHandEdits, TakesOutOnlyWhatStillHoldsOursAndElseChangesNothing) {
  const std::string codex_mine =
      "model = \"o3\"\n\n[model_providers.velmar]\nname = \"mine\"\n"
      "http_headers = { Authorization = \"Bearer old-token\", X-Trace = \"1\" }\n";
  const std::string codex_two_tables =
      "[model_providers.velmar]\nname = \"mine\"\nhttp_headers = { Authorization = \"Bearer old-token\" }\n\n"
      "[model_providers.velmar.env_http_headers]\nauthorization = \"VELMAR_TOKEN\"\n";
  const std::string opencode_mine =
      R"({"provider": {"velmar": {"name": "mine", "options": {"headers": {"Authorization": "Bearer old-token", )"
      R"("X-Trace": "1"}}}}})";
  const std::string grok_entries = "# Grok\n[model.\"grok-4.6\"]\nmodel = \"grok-4.6\"\napi_key = \"other-key\"\n";
  auto every_member = [](const std::string& mine) {
    return [mine](const testing::WriterUnderTest& w, const std::string& t) { return every_member_changed(w, mine, t); };
  };
  auto replace = [](const std::string& from, const std::string& to) {
    return [from, to](const testing::WriterUnderTest&, const std::string& t) { return replaced(t, from, to); };
  };
  const std::string changed = "以下项在应用外修改过，未改动：";
  const HandEdit cases[] = {
      {"codex: every member we wrote changed by hand", "codex", codex_mine, nullptr, every_member(codex_mine), false,
       true, std::nullopt, ""},
      {"codex: the key changed by hand", "codex", codex_mine, nullptr, replace(kKey, kHandKey), false, false,
       changed + "model_providers.velmar.experimental_bearer_token",
       "model = \"o3\"\n\n[model_providers.velmar]\nname = \"mine\"\n"
       "http_headers = { X-Trace = \"1\", Authorization = \"Bearer old-token\" }\n"
       "experimental_bearer_token = \"sk-mine-9876543210\"\n"},
      {"codex: the headers table we took a header out of made again by hand", "codex", codex_mine, nullptr,
       replace(R"(http_headers = { X-Trace = "1", x-openai-actor-authorization = "test-actor" })",
               R"(http_headers = { X-Mine = "1" })"),
       false, false, changed + "model_providers.velmar.http_headers.x-openai-actor-authorization",
       "model = \"o3\"\n\n[model_providers.velmar]\nname = \"mine\"\nhttp_headers = { X-Mine = \"1\" }\n"},
      {"codex: the same table made again by hand, then written again", "codex", codex_mine,
       replace(R"(http_headers = { X-Trace = "1", x-openai-actor-authorization = "test-actor" })",
               R"(http_headers = { X-Mine = "1" })"),
       nullptr, false, false, std::nullopt,
       "model = \"o3\"\n\n[model_providers.velmar]\nname = \"mine\"\nhttp_headers = { X-Mine = \"1\" }\n"},
      {"codex: a header taken out of a table we made", "codex", "",
       replace("http_headers = { ", "http_headers = { Authorization = \"Bearer mine\", "), nullptr, false, false,
       std::nullopt, "[model_providers.velmar]\nhttp_headers = { Authorization = \"Bearer mine\" }\n"},
      {"codex: headers taken out of two tables, one holding nothing of ours", "codex", codex_two_tables, nullptr,
       nullptr, false, false, std::nullopt, codex_two_tables},
      {"codex: the same with an older build's record", "codex", codex_two_tables, nullptr, nullptr, true, false,
       std::nullopt,
       "[model_providers.velmar]\nname = \"mine\"\nhttp_headers = { Authorization = \"Bearer old-token\" }\n\n"
       "[model_providers.velmar.env_http_headers]\n"},
      {"codex: a provider there only through its sub-table's header", "codex",
       "# mine\n[model_providers.velmar.http_headers]\nX-Trace = \"1\"\n", nullptr, nullptr, false, false, std::nullopt,
       "# mine\n[model_providers.velmar.http_headers]\nX-Trace = \"1\"\n"},
      {"codex: the user's provider below the providers header we made", "codex", "", nullptr,
       [](const testing::WriterUnderTest&, const std::string& t) {
         return t + "\n[model_providers.openai]\nname = \"O\"\n";
       },
       false, false, std::nullopt, "[model_providers.openai]\nname = \"O\"\n"},
      {"grok: model entries only under [model.\"x\"] headers", "grok", grok_entries, nullptr, nullptr, false, false,
       std::nullopt, grok_entries},
      {"grok: the same, the key changed by hand", "grok", grok_entries, nullptr, replace(kKey, kHandKey), false, false,
       changed + "model.\"gpt-5.6\".api_key",
       "[model]\n\"gpt-5.6\" = { api_key = \"sk-mine-9876543210\" }\n" + grok_entries},
      {"grok: the same with an older build's record", "grok", grok_entries, nullptr, nullptr, true, false, std::nullopt,
       "[model]\n" + grok_entries},
      {"opencode: every member we wrote changed by hand", "opencode", opencode_mine, nullptr,
       every_member(opencode_mine), false, true, std::nullopt, ""},
      {"opencode: the key changed by hand", "opencode", opencode_mine, nullptr, replace(kKey, kHandKey), false, false,
       changed + "provider.velmar.options.apiKey", R"({
  "provider": {
    "velmar": {
      "name": "mine",
      "options": {
        "apiKey": "sk-mine-9876543210",
        "headers": {
          "Authorization": "Bearer old-token",
          "X-Trace": "1"
        }
      }
    }
  }
})"},
      {"opencode: the headers object we took a header out of made again by hand", "opencode", opencode_mine, nullptr,
       [](const testing::WriterUnderTest&, const std::string& t) {
         Json root = Json::parse(t);
         root["provider"]["velmar"]["options"]["headers"] = {{"X-Mine", "1"}};
         return root.dump(2);
       },
       false, false, changed + "provider.velmar.options.headers.x-openai-actor-authorization", R"({
  "provider": {
    "velmar": {
      "name": "mine",
      "options": {
        "headers": {
          "X-Mine": "1"
        }
      }
    }
  }
})"},
      {"opencode: a header taken out of an object we made", "opencode", "",
       [](const testing::WriterUnderTest&, const std::string& t) {
         Json root = Json::parse(t);
         root["provider"]["velmar"]["options"]["headers"]["Authorization"] = "Bearer mine";
         return root.dump(2);
       },
       nullptr, false, false, std::nullopt, R"({
  "provider": {
    "velmar": {
      "options": {
        "headers": {
          "Authorization": "Bearer mine"
        }
      }
    }
  }
})"},
  };
  for (const HandEdit& c : cases) {
    SCOPED_TRACE(c.name);
    check(c);
  }
}

// A file of very many members is written as any other, but not compared:
// its members would cost more memory than the file deserves.
TEST(DisconnectLimits, AFileOfTooManyMembersIsWrittenButNotCompared) {
  testing::WriterHome home;
  const auto& writer = testing::writer_named("claude");
  std::string text = R"({"permissions": {)";
  for (std::size_t i = 0; i <= kMaxMembers; ++i) text += (i > 0 ? ",\"k" : "\"k") + std::to_string(i) + "\": 1";
  text += "}}";
  home.write(home.file_of(writer), text);
  ConfigWriteLock lock;
  ASSERT_TRUE(configure_tool(home.context, lock, writer.tool_id, kKey, kModel));
  auto states = tool_config_states(home.context);
  ASSERT_TRUE(states);
  for (const ToolConfigState& state : *states) EXPECT_FALSE(state.changed_outside) << state.tool_id;
  auto result = disconnect_tool(home.context, lock, writer.tool_id);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "配置项过多，无法比较");
}

// A disconnect writes the file as a write does, within the read limit: a
// file of deep arrays that its written form would take past it stays as it
// is, and no backup is made.
TEST(DisconnectLimits, AFileWhoseTextWouldPassTheReadLimitIsLeftAlone) {
  testing::WriterHome home;
  const auto& writer = testing::writer_named("claude");
  ConfigWriteLock lock;
  ASSERT_TRUE(configure_tool(home.context, lock, writer.tool_id, kKey, kModel));
  // The same members, compact, with 50 chains of arrays nested 990 deep:
  // 100 KB that the written form indents to about 100 MB.
  std::string compact = Json::parse(*home.read(home.file_of(writer))).dump();
  compact.pop_back();
  compact += R"(,"nest":[)";
  for (int i = 0; i < 50; ++i) compact.append(i > 0 ? "," : "").append(990, '[').append(990, ']');
  compact += "]}";
  home.write(home.file_of(writer), compact);
  const auto backups = home.names(home.backups_of(writer));

  auto result = disconnect_tool(home.context, lock, writer.tool_id);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "写入后的配置将超过 16 MiB，未进行覆盖");
  EXPECT_TRUE(home.read(home.file_of(writer)) == compact);
  EXPECT_EQ(home.names(home.backups_of(writer)), backups);
  EXPECT_EQ(home.names(home.folder_of(writer)), std::vector<std::string>{writer.file_name()});
}

// What a disconnect keeps keeps its numbers' texts, and what it puts back
// from the backup comes back in the backup's texts: a file in the written
// form is given back byte for byte.
TEST(DisconnectNumbers, TheUsersNumbersComeBackAsTheFileHadThem) {
  testing::WriterHome home;
  const auto& writer = testing::writer_named("claude");
  const std::string before = R"({
  "env": {
    "ANTHROPIC_AUTH_TOKEN": 1.0e1,
    "ANTHROPIC_BASE_URL": [
      -0,
      1E+02,
      {
        "x": 18446744073709551617
      }
    ],
    "KEEP": 12345678901234567890123456789
  },
  "ratio": 1.50
})";
  home.write(home.file_of(writer), before);
  ConfigWriteLock lock;
  ASSERT_TRUE(configure_tool(home.context, lock, writer.tool_id, kKey, kModel));
  const std::string written = *home.read(home.file_of(writer));
  EXPECT_NE(written.find("\"KEEP\": 12345678901234567890123456789\n"), std::string::npos) << written;
  EXPECT_NE(written.find("\"ratio\": 1.50\n"), std::string::npos) << written;
  auto result = disconnect_tool(home.context, lock, writer.tool_id);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(home.read(home.file_of(writer)), before);
}

}  // namespace
}  // namespace velmar::toolconfig
