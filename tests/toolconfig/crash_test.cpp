// A process killed in the middle of a change of a tool's file: at every
// moment the file's path holds its old text or its new one, and the next
// change cleans up what the killed one left (its temporary file holds the
// key). Killed at each step on the in-memory disk for every writer and every
// kind of change, and once on the real disk for a write.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "native/toolconfig/backups.hpp"
#include "native/toolconfig/configure.hpp"
#include "native/toolconfig/disconnect.hpp"
#include "native/toolconfig/replace.hpp"
#include "tests/support/forwarding_file_system.hpp"
#include "tests/support/memory_file_system.hpp"
#include "tests/toolconfig/writer_fixture.hpp"

namespace velmar::toolconfig {
namespace {

using testing::kKey;
using testing::kModel;

constexpr std::uint32_t kUser = 1000;
const std::string kHome = "/home/user";
// Far more steps than any change takes: a change that never ends is a fault.
constexpr std::size_t kMostSteps = 200;

struct Disk {
  test::MemoryFileSystem fs{kUser};
  testing::SteppingClock clock;
  ConfigWriteLock lock;
  ConfigContext context = [this] {
    ConfigContext c = testing::make_context(fs, clock, kHome);
    c.user_id = kUser;
    return c;
  }();
  Disk() { fs.add_folder(kHome, 0700); }
};

struct Change {
  const char* name;
  bool rich;  // the tool's own file is there before the first write
  // What happens before the change (on a disk that works), and the change.
  std::function<void(Disk&, const testing::WriterUnderTest&)> arrange;
  std::function<bool(Disk&, const testing::WriterUnderTest&)> change;
};

bool configure(Disk& disk, const testing::WriterUnderTest& writer) {
  return configure_tool(disk.context, disk.lock, writer.tool_id, kKey, kModel).has_value();
}

std::string only_backup(Disk& disk, const testing::WriterUnderTest& writer) {
  auto sections = list_config_backups(disk.context);
  if (!sections) return {};
  for (const BackupSection& section : *sections) {
    if (section.tool_id == writer.tool_id && !section.backups.empty()) return section.backups.front().file_name;
  }
  return {};
}

const std::vector<Change>& changes() {
  static const std::vector<Change> all = {
      {"a write over the tool's file", true, [](Disk&, const auto&) {}, configure},
      {"a first write", false, [](Disk&, const auto&) {}, configure},
      {"a restore", true, [](Disk& d, const auto& w) { ASSERT_TRUE(configure(d, w)); },
       [](Disk& d, const auto& w) {
         return restore_config_backup(d.context, d.lock, w.tool_id, only_backup(d, w)).has_value();
       }},
      {"an undo", true, [](Disk& d, const auto& w) { ASSERT_TRUE(configure(d, w)); },
       [](Disk& d, const auto& w) { return undo_config_write(d.context, d.lock, w.tool_id, false).has_value(); }},
      {"an undo that removes the file the write made", false,
       [](Disk& d, const auto& w) { ASSERT_TRUE(configure(d, w)); },
       [](Disk& d, const auto& w) { return undo_config_write(d.context, d.lock, w.tool_id, true).has_value(); }},
      {"a disconnect", true, [](Disk& d, const auto& w) { ASSERT_TRUE(configure(d, w)); },
       [](Disk& d, const auto& w) { return disconnect_tool(d.context, d.lock, w.tool_id).has_value(); }},
  };
  return all;
}

// A disk with the change's start: the tool's own file when it has one, and
// what the change needs done before.
void arrange(Disk& disk, const testing::WriterUnderTest& writer, const Change& change) {
  if (change.rich) disk.fs.add_file(kHome + "/" + writer.relative, writer.golden("rich.before"), 0600);
  change.arrange(disk, writer);
}

class KilledChange : public ::testing::TestWithParam<testing::WriterUnderTest> {};

TEST_P(KilledChange, ThePathHoldsTheOldOrTheNewFileAndTheNextWriteCleansUp) {
  const testing::WriterUnderTest& writer = GetParam();
  const std::string target = kHome + "/" + writer.relative;
  const std::string folder = kHome + "/" + writer.folder();
  const std::string backups = kHome + "/.local/share/VELMAR Deruzev/backups/";
  for (const Change& change : changes()) {
    SCOPED_TRACE(change.name);
    // The change made on a disk that works: the file it ends with.
    std::optional<std::string> before;
    std::optional<std::string> after;
    {
      Disk disk;
      arrange(disk, writer, change);
      before = disk.fs.content(target);
      ASSERT_TRUE(change.change(disk, writer));
      after = disk.fs.content(target);
    }
    bool completed = false;
    for (std::size_t step = 0; step < kMostSteps && !completed; ++step) {
      SCOPED_TRACE("killed before change " + std::to_string(step));
      Disk disk;
      arrange(disk, writer, change);
      disk.fs.crash_before_change(step);
      (void)change.change(disk, writer);
      completed = !disk.fs.crashed();
      disk.fs.restart();
      const std::optional<std::string> left = disk.fs.content(target);
      EXPECT_TRUE(left == before || left == after) << (left ? *left : "(no file)");

      // The next process's write starts from that file and leaves nothing
      // of the killed one beside it.
      ConfigWriteLock next_process;
      auto written = configure_tool(disk.context, next_process, writer.tool_id, kKey, kModel);
      ASSERT_TRUE(written) << written.error();
      EXPECT_EQ(disk.fs.content(target), writer.golden(change.rich ? "rich.after" : "new"));
      for (const std::string& entry : disk.fs.tree(folder)) {
        EXPECT_EQ(entry, target) << "left beside the tool's file";
      }
      // The key is in the tool's file and its backups only.
      for (const std::string& entry : disk.fs.tree(kHome)) {
        if (entry == target || entry.starts_with(backups) || entry.ends_with("/")) continue;
        EXPECT_EQ(disk.fs.content(entry).value_or("").find(kKey), std::string::npos) << entry;
      }
    }
    EXPECT_TRUE(completed) << "the change never ended";
  }
}

INSTANTIATE_TEST_SUITE_P(EachWriter, KilledChange, ::testing::ValuesIn(testing::writers_under_test()),
                         testing::writer_test_name);

// What the replacement of an earlier version could leave when it was killed
// between moving the old file aside and putting the new one in place.
class InterruptedEarlier : public ::testing::Test {
 protected:
  Disk disk;
  const testing::WriterUnderTest& writer = testing::writer_named("claude");
  std::string target = kHome + "/" + writer.relative;
  std::string folder = kHome + "/" + writer.folder();
  std::string set_aside(const std::string& stamp) const { return folder + "/.settings.json." + stamp + ".previous"; }
  std::string temporary(const std::string& stamp) const { return folder + "/.settings.json." + stamp + ".tmp"; }
};

TEST_F(InterruptedEarlier, TheOldFileGoesBackBeforeTheWriteReadsIt) {
  disk.fs.add_file(set_aside("1700000000000000005"), R"({"stale": true})", 0600);
  disk.fs.add_file(set_aside("1700000000000000010"), writer.golden("rich.before"), 0600);
  disk.fs.add_file(temporary("1700000000000000009"), R"({"env": {"ANTHROPIC_AUTH_TOKEN": "sk-left-behind"}})", 0600);

  // The preview starts from the file the write will put back.
  auto preview = preview_config(disk.context, disk.lock, writer.tool_id, kKey, kModel);
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->current, writer.golden("rich.before"));
  EXPECT_EQ(preview->text, writer.golden("rich.after"));
  EXPECT_EQ(disk.fs.tree(folder).size(), 3U) << "the preview changes nothing";

  ASSERT_TRUE(configure(disk, writer));
  EXPECT_EQ(disk.fs.content(target), writer.golden("rich.after"));
  EXPECT_EQ(disk.fs.tree(folder), std::vector<std::string>{target});
}

TEST_F(InterruptedEarlier, OnlyTheUsersOwnRegularFilesOfOurNamesAreTouched) {
  disk.fs.add_file(target, writer.golden("rich.before"), 0600);
  const std::string foreign = temporary("1700000000000000001");
  const std::string linked = temporary("1700000000000000002");
  const std::string named_otherwise = folder + "/.settings.json.tmp";
  const std::string ours = temporary("1700000000000000003-1");
  disk.fs.add_file(foreign, "theirs");
  disk.fs.set_owner(foreign, kUser + 1);
  disk.fs.add_file(kHome + "/elsewhere", "untouched");
  disk.fs.add_link(linked, kHome + "/elsewhere");
  disk.fs.add_file(named_otherwise, "mine");
  disk.fs.add_file(ours, "ours");

  ASSERT_TRUE(configure(disk, writer));
  EXPECT_EQ(disk.fs.tree(folder), (std::vector<std::string>{foreign, linked, named_otherwise, target}))
      << "only ours went";
  EXPECT_EQ(disk.fs.content(kHome + "/elsewhere"), "untouched");
}

TEST_F(InterruptedEarlier, ALinkAtThePathIsNotReplacedByTheFileSetAside) {
  // A link that leads nowhere is the user's: nothing is put in its place.
  disk.fs.add_link(target, kHome + "/gone.json");
  disk.fs.add_file(set_aside("1700000000000000001"), "{}", 0600);
  EXPECT_TRUE(recover_interrupted_replacement(disk.context, target));
  auto entry = disk.fs.entry_status(target);
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->is_link);
}

TEST_F(InterruptedEarlier, AFileSetAsideThatCannotGoBackStopsTheWrite) {
  disk.fs.add_file(set_aside("1700000000000000001"), writer.golden("rich.before"), 0600);
  disk.fs.fail(test::MemoryFileSystem::Step::rename, EACCES, ".previous");
  auto written = configure_tool(disk.context, disk.lock, writer.tool_id, kKey, kModel);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "恢复中断写入前的配置失败：Permission denied (os error 13)");
  EXPECT_FALSE(disk.fs.content(target).has_value());
  EXPECT_EQ(disk.fs.content(set_aside("1700000000000000001")), writer.golden("rich.before"));
}

// The real disk, with the process really killed: the write runs in a child
// that SIGKILLs itself before its N-th change.
class KillingFileSystem final : public test::ForwardingFileSystem {
 public:
  explicit KillingFileSystem(int kill_before) : kill_before_(kill_before) {}
  FileResult<> make_directory(const std::string& p, unsigned mode) override {
    step();
    return inner_->make_directory(p, mode);
  }
  FileResult<> create_directories(const std::string& p, unsigned mode) override {
    step();
    return inner_->create_directories(p, mode);
  }
  FileResult<> copy_file(const std::string& from, const std::string& to, unsigned mode) override {
    step();
    return inner_->copy_file(from, to, mode);
  }
  FileResult<int> create_file(const std::string& p, unsigned mode) override {
    step();
    return inner_->create_file(p, mode);
  }
  FileResult<> write_all(int fd, std::string_view data) override {
    step();
    return inner_->write_all(fd, data);
  }
  FileResult<> sync(int fd) override {
    step();
    return inner_->sync(fd);
  }
  FileResult<> rename(const std::string& from, const std::string& to) override {
    step();
    return inner_->rename(from, to);
  }
  FileResult<> remove(const std::string& p) override {
    step();
    return inner_->remove(p);
  }
  FileResult<> sync_directory(const std::string& p) override {
    step();
    return inner_->sync_directory(p);
  }

 private:
  void step() {
    if (steps_++ == kill_before_) (void)::raise(SIGKILL);
  }
  int kill_before_;
  int steps_ = 0;
};

TEST(KilledWriteOnTheRealDisk, ThePathHoldsTheOldOrTheNewFile) {
  const testing::WriterUnderTest& writer = testing::writer_named("codex");
  const std::string before = writer.golden("rich.before");
  const std::string after = writer.golden("rich.after");
  bool completed = false;
  int killed = 0;
  for (int step = 0; step < static_cast<int>(kMostSteps) && !completed; ++step) {
    SCOPED_TRACE("killed before change " + std::to_string(step));
    testing::RealWriterHome home;
    const std::string target = home.file_of(writer);
    testing::write_file(target, before);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      KillingFileSystem fs(step);
      ConfigContext context = home.context;
      ConfigContext killing{fs,
                            context.clock,
                            context.home,
                            context.xdg_data_home,
                            context.gateway_origin,
                            context.actor,
                            context.facts,
                            context.user_id};
      ConfigWriteLock lock;
      auto written = configure_tool(killing, lock, writer.tool_id, kKey, kModel);
      ::_exit(written ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      completed = true;
    } else {
      ASSERT_TRUE(WIFSIGNALED(status));
      ++killed;
    }
    const auto left = testing::read_file(target);
    EXPECT_TRUE(left == before || left == after) << (left ? *left : "(no file)");

    ConfigWriteLock lock;
    ASSERT_TRUE(configure_tool(home.context, lock, writer.tool_id, kKey, kModel));
    EXPECT_EQ(testing::read_file(target), after);
    EXPECT_EQ(testing::list_dir(home.folder_of(writer)), std::vector<std::string>{writer.file_name()});
  }
  EXPECT_TRUE(completed);
  EXPECT_GE(killed, 5) << "the write takes more steps than that";
}

}  // namespace
}  // namespace velmar::toolconfig
