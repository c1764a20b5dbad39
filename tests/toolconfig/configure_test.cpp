// configure_tool on the in-memory disk: argument checks, the writer table,
// the result and the write lock.

#include "native/toolconfig/configure.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "tests/toolconfig/faulty_fs.hpp"
#include "tests/toolconfig/support.hpp"

namespace velmar::toolconfig {
namespace {

// Runs configure_tool on a MemoryHome and checks the returned text, the files left on the disk and
// the state of the write lock. A table of arguments covers the refusals and their order, a loop
// over the catalogue covers the writers, and the lock tests put a failing or recording file system
// in front of the same disk through context_on. Each test makes its own disk and lock, because
// files stay on a disk between calls and an exception spoils a lock for good.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// Exactly eight bytes, the shortest key that is accepted; the cases below drop one byte to get a
// refusal.
const std::string kKey8 = "k2345678";
const std::string kModel = "gpt-5.6";

// One call of configure_tool with the error it must give. The label becomes part of the gtest
// name, so it must be unique and use only letters, digits and underscores. The key is a
// std::string so that it can hold a NUL byte.
struct ArgumentCase {
  std::string label;
  std::string tool;
  std::string key;
  std::string model;
  std::string error;  // empty: success
};

// The fixture holds nothing; disk and lock are made in the test body, so no case sees what another
// one wrote.
class ConfigureArguments : public ::testing::TestWithParam<ArgumentCase> {};

// The key is checked first, then the model, then the tool. Rows with two wrong arguments fix that
// order: a short key with an empty model reports the key, and an empty model with an unknown tool
// reports the model.
TEST_P(ConfigureArguments, CheckedInOrder) {
  const ArgumentCase& c = GetParam();
  testing::MemoryHome disk;
  ConfigWriteLock lock;
  auto result = configure_tool(disk.context, lock, c.tool, c.key, c.model);
  if (c.error.empty()) {
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->message, "VELMAR 配置已写入");
    EXPECT_FALSE(result->details.has_value());
    EXPECT_EQ(result->changed_files.size(), 1U);
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    // A refusal before the writer touches nothing at all.
    EXPECT_FALSE(disk.exists(disk.home));
  }
}

// Limits count UTF-8 bytes after trimming: 8 to 8192 for a key and at most 128 for a model. Three
// Chinese characters make 9 bytes and pass as a key; 42 of them make 126 and pass as a model,
// while 43 make 129 and fail. Trimming also covers U+3000, U+00A0 and U+2003, so a 15-byte text
// can come down to a 7-byte key. Line breaks inside a key are refused, and the tool id is compared
// exactly, without trimming or case folding.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigureArguments,
    ::testing::Values(ArgumentCase{"key_8_bytes", "claude", kKey8, kModel, ""},
                      ArgumentCase{"key_7_bytes", "claude", "k234567", kModel, "API Key 格式无效"},
                      ArgumentCase{"key_8192_bytes", "opencode", std::string(8192, 'k'), kModel, ""},
                      ArgumentCase{"key_8193_bytes", "opencode", std::string(8193, 'k'), kModel, "API Key 格式无效"},
                      ArgumentCase{"key_trimmed_before_check", "pi", "\u3000 \t" + kKey8 + "\r\n\u00a0", kModel, ""},
                      ArgumentCase{"key_7_bytes_after_trim", "pi", "\u3000 k234567 \u2003", kModel, "API Key 格式无效"},
                      ArgumentCase{"key_blank", "pi", "\u3000\u3000\u3000\u3000", kModel, "API Key 格式无效"},
                      ArgumentCase{"key_3_cjk_is_9_bytes", "pi", "密钥值", kModel, ""},
                      ArgumentCase{"key_with_line_feed", "pi", "k2345\n678", kModel, "API Key 格式无效"},
                      ArgumentCase{"key_with_carriage_return", "codex", "k2345\r678", kModel, "API Key 格式无效"},
                      ArgumentCase{"key_with_nul", "claude", std::string("k2345") + '\0' + "678", kModel,
                                   "API Key 格式无效"},
                      ArgumentCase{"model_128_bytes", "pi", kKey8, std::string(128, 'm'), ""},
                      ArgumentCase{"model_129_bytes", "pi", kKey8, std::string(129, 'm'), "模型名称无效"},
                      ArgumentCase{"model_42_cjk", "opencode", kKey8, repeat("模", 42), ""},
                      ArgumentCase{"model_43_cjk", "opencode", kKey8, repeat("模", 43), "模型名称无效"},
                      ArgumentCase{"model_white_space_only", "pi", kKey8, " \u3000\t\n", "模型名称无效"},
                      ArgumentCase{"model_empty", "pi", kKey8, "", "模型名称无效"},
                      ArgumentCase{"model_checked_for_claude", "claude", kKey8, "", "模型名称无效"},
                      ArgumentCase{"key_before_model", "claude", "short", "", "API Key 格式无效"},
                      ArgumentCase{"key_before_tool", "Codex", "short", kModel, "API Key 格式无效"},
                      ArgumentCase{"model_before_tool", "openclaw", kKey8, "", "模型名称无效"},
                      ArgumentCase{"Codex_capital", "Codex", kKey8, kModel, "该工具尚未提供配置适配器"},
                      ArgumentCase{"openclaw", "openclaw", kKey8, kModel, "该工具尚未提供配置适配器"},
                      ArgumentCase{"id_not_trimmed", "claude ", kKey8, kModel, "该工具尚未提供配置适配器"},
                      ArgumentCase{"id_empty", "", kKey8, kModel, "该工具尚未提供配置适配器"},
                      ArgumentCase{"claude_desktop_short_key", "claude-desktop", "k234567", kModel, "API Key 格式无效"},
                      ArgumentCase{"claude_desktop_empty_model", "claude-desktop", kKey8, "", "模型名称无效"},
                      ArgumentCase{"claude_desktop_refused", "claude-desktop", kKey8, kModel,
                                   "当前平台尚未提供 Claude 桌面策略适配器"}),
    [](const auto& case_info) { return case_info.param.label; });

// Every catalogue row is configured through the writer it names, on the file
// it names; a row without a writer is refused before anything is touched.
TEST(ConfigureTool, EachCatalogueRowRunsItsWriterOnItsTarget) {
  // The loop takes its expectations from the catalogue itself, so a new row is tested without a
  // change here. A fresh disk for each row means that the listed file can come from that row
  // alone.
  for (const tools::ToolEntry& tool : tools::catalogue()) {
    SCOPED_TRACE(std::string(tool.id));
    testing::MemoryHome disk;
    const std::string& home = disk.home;
    ConfigWriteLock lock;
    auto result = configure_tool(disk.context, lock, tool.id, kKey8, kModel);
    // An empty writer name must find no writer, and the caller sees the same refusal as for an
    // unknown tool id.
    if (tool.writer.empty()) {
      EXPECT_EQ(find_writer(tool.writer), nullptr);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), "该工具尚未提供配置适配器");
      EXPECT_FALSE(disk.exists(home));
    } else if (!tool.config_target) {
      // A writer without a file refuses on this platform.
      ASSERT_NE(find_writer(tool.writer), nullptr);
      EXPECT_FALSE(result);
      EXPECT_FALSE(disk.exists(home));
    } else {
      ASSERT_TRUE(result) << result.error();
      // The catalogue gives the target relative to the home folder, while the result lists it as
      // an absolute path.
      EXPECT_EQ(result->changed_files, std::vector<std::string>{home + "/" + std::string(*tool.config_target)});
      // Desktop tools get a longer message that asks the user to quit the app completely and open
      // it again.
      EXPECT_EQ(result->message,
                tool.is_desktop() ? "VELMAR 桌面配置已写入，请完全退出并重新打开对应 APP" : "VELMAR 配置已写入");
    }
  }
}

// The three calls share one disk and one lock, so this also shows that a lock can be used again
// after a successful call.
TEST(ConfigureTool, WritesTrimmedValuesAndListsTheAbsolutePath) {
  testing::MemoryHome disk;
  const std::string& home = disk.home;
  ConfigWriteLock lock;
  const ConfigContext& context = disk.context;

  auto claude = configure_tool(context, lock, "claude", "\u3000sk-trimmed-key\n", kModel);
  ASSERT_TRUE(claude) << claude.error();
  EXPECT_EQ(claude->changed_files, std::vector<std::string>{home + "/.claude/settings.json"});
  // The quotes on both sides and the comma belong to the searched text: a space or line feed left
  // over from trimming would stand between them and break the match.
  EXPECT_NE(disk.read(home + "/.claude/settings.json")->find("\"ANTHROPIC_AUTH_TOKEN\": \"sk-trimmed-key\","),
            std::string::npos);

  // Here the model carries the white space, a tab and a space in front and U+3000 behind, and the
  // id in the file must come out without it.
  auto pi = configure_tool(context, lock, "pi", kKey8, "\t gpt-5.6\u3000");
  ASSERT_TRUE(pi) << pi.error();
  EXPECT_EQ(pi->message, "VELMAR 配置已写入");
  EXPECT_EQ(pi->changed_files, std::vector<std::string>{home + "/.pi/agent/models.json"});
  EXPECT_NE(disk.read(home + "/.pi/agent/models.json")->find("\"id\": \"gpt-5.6\",\n"), std::string::npos);

  auto opencode = configure_tool(context, lock, "opencode", kKey8, kModel);
  ASSERT_TRUE(opencode) << opencode.error();
  EXPECT_EQ(opencode->changed_files, std::vector<std::string>{home + "/.config/opencode/opencode.json"});
}

TEST(ConfigureTool, WriterFailureTextPassesUnchanged) {
  testing::MemoryHome disk;
  // Valid JSON in which env has the wrong type, so the writer itself refuses after the arguments
  // have passed. Its text must reach the caller with nothing added around it.
  disk.write(disk.home + "/.claude/settings.json", "{\"env\": 5}");
  ConfigWriteLock lock;
  auto result = configure_tool(disk.context, lock, "claude", kKey8, kModel);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Claude settings.json 中的 env 不是对象，未进行覆盖");
}

// An exception that leaves configure_tool while the lock is held marks that lock as unusable,
// since the work under it may have stopped halfway.
TEST(ConfigWriteLockTest, AHolderThatDiesLeavesTheLockUnusable) {
  testing::MemoryHome disk;
  ConfigWriteLock lock;
  testing::FaultyFileSystem throwing(disk.fs, testing::Step::config_dir, true);
  auto broken = disk.context_on(throwing);
  EXPECT_THROW((void)configure_tool(broken, lock, "claude", kKey8, kModel), std::runtime_error);

  // The retries use the working disk with the same lock, so a refusal can only come from the lock.
  const ConfigContext& context = disk.context;
  // The short key gets the lock error and not the one about its format, which shows that the lock
  // is taken before the arguments are checked.
  for (const char* key : {"k2345678", "short"}) {
    auto result = configure_tool(context, lock, "claude", key, kModel);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "配置写入锁不可用");
  }
  EXPECT_FALSE(disk.exists(disk.home + "/.claude/settings.json"));

  // The unusable state belongs to the lock object and not to the disk or the process: a new lock
  // works on the same home.
  ConfigWriteLock other;
  EXPECT_TRUE(configure_tool(context, other, "claude", kKey8, kModel));
}

// Records which thread takes each file-system step, and lingers on the first
// step so that a second caller has time to try to get in.
class RecordingFileSystem final : public velmar::test::ForwardingFileSystem {
 public:
  // The wrapped file system does the real work; this class adds the record in front of it.
  explicit RecordingFileSystem(platform::FileSystem& inner) : ForwardingFileSystem(inner) {}

  // The comma operator finishes note() before the inner call starts and then returns the inner
  // result. A step is thus recorded, and on the first one delayed, before it has any effect. The
  // overrides below follow the same pattern; a step without one would be missing from the record.
  FileResult<FileStatus> status(const std::string& p) override { return note(), inner_->status(p); }
  FileResult<FileStatus> entry_status(const std::string& p) override { return note(), inner_->entry_status(p); }
  FileResult<std::vector<std::string>> list_directory(const std::string& p) override {
    return note(), inner_->list_directory(p);
  }
  FileResult<std::string> resolve(const std::string& p) override { return note(), inner_->resolve(p); }
  bool can_write(const std::string& p) override { return note(), inner_->can_write(p); }
  FileResult<unsigned> creation_mask() override { return note(), inner_->creation_mask(); }
  Result<std::string, ReadError> read_file(const std::string& p, std::uint64_t max) override {
    return note(), inner_->read_file(p, max);
  }
  Result<std::string, ReadError> read_file_no_follow(const std::string& p, std::uint64_t max) override {
    return note(), inner_->read_file_no_follow(p, max);
  }
  FileResult<> make_directory(const std::string& p, unsigned m) override {
    return note(), inner_->make_directory(p, m);
  }
  FileResult<> create_directories(const std::string& p, unsigned m) override {
    return note(), inner_->create_directories(p, m);
  }
  FileResult<> remove_directory(const std::string& p) override { return note(), inner_->remove_directory(p); }
  FileResult<> copy_file(const std::string& a, const std::string& b, unsigned m) override {
    return note(), inner_->copy_file(a, b, m);
  }
  FileResult<int> create_file(const std::string& p, unsigned m) override { return note(), inner_->create_file(p, m); }
  FileResult<> write_all(int fd, std::string_view d) override { return note(), inner_->write_all(fd, d); }
  FileResult<> sync(int fd) override { return note(), inner_->sync(fd); }
  FileResult<> close(int fd) override { return note(), inner_->close(fd); }
  FileResult<> rename(const std::string& a, const std::string& b) override { return note(), inner_->rename(a, b); }
  FileResult<> remove(const std::string& p) override { return note(), inner_->remove(p); }
  FileResult<> sync_directory(const std::string& p) override { return note(), inner_->sync_directory(p); }

  // Returns a copy made under the mutex, so the caller can walk through it without holding
  // anything.
  std::vector<std::thread::id> takers() {
    std::lock_guard guard(mutex_);
    return takers_;
  }

 private:
  // The first caller is found and recorded under one hold of the mutex, so exactly one step can
  // see the empty list.
  void note() {
    bool first = false;
    {
      std::lock_guard guard(mutex_);
      first = takers_.empty();
      takers_.push_back(std::this_thread::get_id());
    }
    // The pause comes after the mutex is released. If it were held, the recorder itself would keep
    // the second thread out and the test would pass even without a working write lock.
    if (first) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  std::mutex mutex_;
  std::vector<std::thread::id> takers_;
};

// Both calls use the same lock, disk and target. Which thread goes first is left open, so the
// checks must hold for either order.
TEST(ConfigWriteLockTest, TwoCallsFromTwoThreadsNeverInterleave) {
  testing::MemoryHome disk;
  const std::string& home = disk.home;
  const std::string target = home + "/.pi/agent/models.json";
  // The file exists beforehand, so the first call as well as the second has an earlier content to
  // back up.
  disk.write(target, R"({"providers": {}})");
  ConfigWriteLock lock;
  RecordingFileSystem fs(disk.fs);
  auto context = disk.context_on(fs);

  // Placeholders that the threads overwrite. They are read only after both joins, which makes the
  // access from this thread free of races.
  Result<tools::ToolActionResult> first = fail("not run");
  Result<tools::ToolActionResult> second = fail("not run");
  std::thread a([&] { first = configure_tool(context, lock, "pi", "key-one-12345678", "model-one"); });
  std::thread b([&] { second = configure_tool(context, lock, "pi", "key-two-12345678", "model-two"); });
  a.join();
  b.join();
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();

  // All steps of one call come before all steps of the other.
  auto takers = fs.takers();
  ASSERT_FALSE(takers.empty());
  // Counts the places where neighbouring steps come from different threads. The order a a b b
  // gives 1 as required, a b a gives 2, and 0 would mean that one thread took no step at all.
  std::size_t switches = 0;
  for (std::size_t i = 1; i < takers.size(); ++i) switches += takers[i] != takers[i - 1] ? 1U : 0U;
  EXPECT_EQ(switches, 1U);

  // The file is the complete result of one call made on top of the other's.
  auto content = *disk.read(target);
  // The later call replaces the key, so one of the two must be present and the other absent. If
  // neither were there, one_last would be false and the search for the second key would fail.
  const bool one_last = content.find("key-one-12345678") != std::string::npos;
  EXPECT_NE(content.find(one_last ? "key-one-12345678" : "key-two-12345678"), std::string::npos);
  EXPECT_EQ(content.find(one_last ? "key-two-12345678" : "key-one-12345678"), std::string::npos);
  // Both model entries must be present: the later call read the file after the earlier one had
  // written it. Had both started from the empty providers object, one entry would be lost.
  EXPECT_NE(content.find("model-one via VELMAR"), std::string::npos);
  EXPECT_NE(content.find("model-two via VELMAR"), std::string::npos);
  // One backup for each call; a second backup written over the first would leave a single name.
  auto backups = disk.names(home + "/.local/share/VELMAR Deruzev/backups/pi");
  EXPECT_EQ(backups.size(), 2U);
  // Nothing but the target may remain in its folder, so a temporary file left behind by either
  // call fails the test.
  EXPECT_TRUE(disk.names(home + "/.pi/agent") == std::vector<std::string>{"models.json"});
}

}  // namespace
}  // namespace velmar::toolconfig
