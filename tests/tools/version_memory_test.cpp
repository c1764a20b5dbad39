// The remembered versions: what a detection keeps, when the memory still
// holds for a tool, and which records are not believed at all.

#include "native/tools/version_memory.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <map>

#include "tests/support/memory_file_system.hpp"
#include "tests/support/scripted_process_runner.hpp"

namespace velmar::tools {
namespace {

using namespace std::chrono_literals;

// An unknown id throws, which fails the test at once instead of comparing a wrong row. The
// reference points into `rows`, so with a temporary list it may be used only within the same
// statement.
const RememberedStatus& row(const std::vector<RememberedStatus>& rows, std::string_view id) {
  for (const RememberedStatus& remembered : rows) {
    if (remembered.status.entry->id == id) return remembered;
  }
  throw std::out_of_range(std::string(id));
}

// Codex a file in the first PATH folder, claude a link (as npm makes) to its
// package's script; each change below is made after the detection was
// remembered.
TEST(VersionMemory, HoldsOnlyWhileTheFileThatAnsweredIsUnchanged) {
  constexpr std::uint32_t kUser = 1000;
  const std::string root = "/box";
  struct Case {
    const char* name;
    std::function<void(test::MemoryFileSystem&)> change;
    bool codex_checking;
    bool claude_checking;
  };
  // As touch sets a file's time: its change time moves on too.
  auto set_time = [](test::MemoryFileSystem& files, const std::string& file, std::int64_t seconds) {
    auto status = files.status(file);
    ASSERT_TRUE(status);
    files.set_times(file, seconds * 1'000'000'000, status->changed_ns + 1);
  };
  const std::vector<Case> cases{
      {"nothing changed", [](test::MemoryFileSystem&) {}, false, false},
      {"changed size, time put back",
       [&](test::MemoryFileSystem& files) {
         files.set_content(root + "/bin/codex", "#!/bin/sh\n# a longer script\n");
         set_time(files, root + "/bin/codex", 1'600'000'000);
       },
       true, false},
      {"changed time", [&](test::MemoryFileSystem& files) { set_time(files, root + "/bin/codex", 1'600'000'100); },
       true, false},
      {"replaced by another file",
       [&](test::MemoryFileSystem& files) {
         files.add_file(root + "/new-codex", "#!/bin/sh\n", 0755);
         ASSERT_TRUE(files.rename(root + "/new-codex", root + "/bin/codex"));
       },
       true, false},
      {"removed", [&](test::MemoryFileSystem& files) { ASSERT_TRUE(files.remove(root + "/bin/codex")); }, true, false},
      {"link retargeted",
       [&](test::MemoryFileSystem& files) {
         files.add_file(root + "/pkg/claude-2/cli.js", "#!/bin/sh\n", 0755);
         ASSERT_TRUE(files.remove(root + "/bin/claude"));
         files.add_link(root + "/bin/claude", root + "/pkg/claude-2/cli.js");
       },
       false, true},
      {"another file found first",
       [&](test::MemoryFileSystem& files) { files.add_file(root + "/first/claude", "#!/bin/sh\n", 0755); }, false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::MemoryFileSystem files{kUser};
    files.add_folder(root, 0700);
    files.add_file(root + "/bin/codex", "#!/bin/sh\n", 0755);
    set_time(files, root + "/bin/codex", 1'600'000'000);
    files.add_file(root + "/pkg/claude-1/cli.js", "#!/bin/sh\n", 0755);
    files.add_link(root + "/bin/claude", root + "/pkg/claude-1/cli.js");
    files.add_folder(root + "/first");
    files.add_folder(root + "/home", 0700);
    platform::Environment env;
    env.path = root + "/first:";
    *env.path += root + "/bin";
    env.home = root + "/home";
    env.user_id = kUser;
    test::ScriptedProcessRunner runner;
    runner.on(root + "/bin/codex", "codex-cli 1.0\n");
    runner.on(root + "/bin/claude", "2.0 (Claude Code)\n");
    remember_statuses(detect_tools(env, platform::linux_facts(), files, runner), env, platform::linux_facts(), files);
    c.change(files);

    auto rows = remembered_statuses(env, platform::linux_facts(), files);
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(row(*rows, "codex").checking, c.codex_checking);
    EXPECT_EQ(row(*rows, "claude").checking, c.claude_checking);
    EXPECT_EQ(row(*rows, "codex").status.version,
              c.codex_checking ? std::nullopt : std::optional<std::string>("codex-cli 1.0"));
    EXPECT_EQ(row(*rows, "claude").status.version,
              c.claude_checking ? std::nullopt : std::optional<std::string>("2.0 (Claude Code)"));
    // A tool that was not there and still is not is known not to be.
    EXPECT_FALSE(row(*rows, "grok").checking);
    EXPECT_FALSE(row(*rows, "grok").status.installed);
  }
}

// A whole machine in memory for one user with id 1000, whose PATH has a single tool. Only the home
// folder is set up; the folders down to the record come from the first detection.
struct MemoryMachine {
  test::MemoryFileSystem files{1000};
  test::ScriptedProcessRunner runner;
  platform::Environment env;
  std::string record = "/home/u/.local/share/VELMAR Deruzev/records/tool-versions.json";

  MemoryMachine() {
    files.add_folder("/home/u", 0700);
    files.set_owner("/home/u", 1000);
    files.add_file("/opt/bin/codex", "", 0755);
    runner.on("/opt/bin/codex", "codex-cli 1.0\n");
    env.path = "/opt/bin";
    env.home = "/home/u";
    env.user_id = 1000;
  }
  void detect() {
    remember_statuses(detect_tools(env, platform::linux_facts(), files, runner), env, platform::linux_facts(), files);
  }
  // No value means that there is no record to believe, which differs from a list whose rows are
  // marked as checking.
  std::optional<std::vector<RememberedStatus>> remembered() {
    return remembered_statuses(env, platform::linux_facts(), files);
  }
};

TEST(VersionMemory, RecordIsOwnerOnlyAndNotBelievedUnlessTheUsersOwn) {
  {
    MemoryMachine machine;
    EXPECT_FALSE(machine.remembered().has_value());  // nothing remembered yet
    machine.detect();
    auto status = machine.files.entry_status(machine.record);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->mode, 0600U);
    EXPECT_EQ(machine.files.entry_status("/home/u/.local/share/VELMAR Deruzev/records")->mode, 0700U);
    ASSERT_TRUE(machine.remembered().has_value());
  }
  struct Case {
    const char* name;
    std::function<void(MemoryMachine&)> spoil;
  };
  // Each case starts from a good record and spoils it in one way. The whole record must then be
  // dropped, even where a single row is wrong: "installed" as the text "yes" costs every
  // remembered tool, not just codex.
  const std::vector<Case> cases{
      {"not JSON", [](MemoryMachine& m) { m.files.add_file(m.record, "{\"version\":1,", 0600); }},
      {"another format version",
       [](MemoryMachine& m) { m.files.add_file(m.record, R"({"version":2,"tools":{}})", 0600); }},
      {"a row of the wrong type",
       [](MemoryMachine& m) {
         m.files.add_file(m.record, R"({"version":1,"tools":{"codex":{"installed":"yes"}}})", 0600);
       }},
      {"another user's record", [](MemoryMachine& m) { m.files.set_owner(m.record, 1001); }},
      {"readable by others", [](MemoryMachine& m) { m.files.set_mode(m.record, 0644); }},
      {"a link to a record",
       [](MemoryMachine& m) {
         // The copy has the good content and mode 0600, so the link itself is what must be
         // refused. The content has to be read before add_link takes over the record's path.
         m.files.add_file("/home/u/elsewhere.json", *m.files.content(m.record), 0600);
         m.files.add_link(m.record, "/home/u/elsewhere.json");
       }},
      {"a folder others may write",
       [](MemoryMachine& m) { m.files.set_mode("/home/u/.local/share/VELMAR Deruzev/records", 0777); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryMachine machine;
    machine.detect();
    c.spoil(machine);
    EXPECT_FALSE(machine.remembered().has_value());
    // The next detection writes a good record again (where it may).
    machine.files.set_mode("/home/u/.local/share/VELMAR Deruzev/records", 0700);
    // This write must get past what the case left in its place, such as a link, a file of user
    // 1001 or one with mode 0644.
    machine.detect();
    EXPECT_TRUE(machine.remembered().has_value());
  }
}

// A version manager's shim does not change when the version behind it does:
// the memory shows the old version until the next detection, which both
// answers and remembers the new one.
TEST(VersionMemory, AShimsNewVersionIsRememberedByTheNextDetection) {
  MemoryMachine machine;
  machine.detect();
  // Only the answer changes, not the file, so the record still holds and the next line expects
  // 1.0.
  machine.runner.on("/opt/bin/codex", "codex-cli 2.0\n");
  EXPECT_EQ(row(*machine.remembered(), "codex").status.version, "codex-cli 1.0");
  const auto statuses = detect_tools(machine.env, platform::linux_facts(), machine.files, machine.runner);
  // Relies on codex being the first tool in the detection's order.
  EXPECT_EQ(statuses.front().version, "codex-cli 2.0");
  remember_statuses(statuses, machine.env, platform::linux_facts(), machine.files);
  EXPECT_EQ(row(*machine.remembered(), "codex").status.version, "codex-cli 2.0");
}

// A detection whose record cannot be written leaves no older record behind
// to be believed.
TEST(VersionMemory, AFailedWriteLeavesNoOlderRecord) {
  MemoryMachine machine;
  machine.detect();
  ASSERT_TRUE(machine.remembered().has_value());
  // The next detection finds another version, which cannot be written.
  machine.runner.on("/opt/bin/codex", "codex-cli 1.1\n");
  machine.files.fail(test::MemoryFileSystem::Step::write_all, ENOSPC, "tool-versions");
  machine.detect();
  EXPECT_FALSE(machine.remembered().has_value());
  EXPECT_EQ(machine.files.tree("/home/u/.local/share/VELMAR Deruzev/records"), std::vector<std::string>{});
}

// A detection that finds what the last one found leaves its record as it is.
TEST(VersionMemory, AnUnchangedDetectionDoesNotRewriteTheRecord) {
  MemoryMachine machine;
  machine.detect();
  auto first = machine.files.entry_status(machine.record);
  ASSERT_TRUE(first);
  machine.files.fail(test::MemoryFileSystem::Step::create_file, EIO, "tool-versions");
  machine.detect();
  auto second = machine.files.entry_status(machine.record);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->inode, first->inode);
  EXPECT_TRUE(machine.remembered().has_value());
}

// A file that changes while it is asked is not remembered as having answered.
TEST(VersionMemory, AFileChangedDuringItsProbeIsNotRemembered) {
  MemoryMachine machine;
  // The file grows from 0 to 7 bytes while the tool is being asked, and the answer still says 1.0.
  // That version cannot be tied to either state of the file, so the row has to come back as
  // checking.
  machine.runner.on("/opt/bin/codex", [&machine](const platform::ProcessRequest&) {
    machine.files.add_file("/opt/bin/codex", "updated", 0755);
    platform::ProcessOutput output;
    output.out = "codex-cli 1.0\n";
    return Result<platform::ProcessOutput>(output);
  });
  machine.detect();
  EXPECT_TRUE(row(*machine.remembered(), "codex").checking);
}

}  // namespace
}  // namespace velmar::tools
