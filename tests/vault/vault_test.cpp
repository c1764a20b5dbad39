// The session vault against both secret stores: the in-memory one and the
// real Secret Service (gnome-keyring on a private bus, see
// run-with-keyring.sh). The same table of cases runs against each store; the
// suites that need a particular environment are selected by ctest with
// --gtest_filter (see CMakeLists.txt).

#include "native/auth/vault.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "native/platform/linux/secret_service_store.hpp"
#include "native/platform/memory_secret_store.hpp"
#include "native/platform/posix/spawn_process_runner.hpp"
#include "native/support/i18n.hpp"
#include "native/support/text.hpp"
#include "tests/support/console_driver.hpp"
#include "tests/support/gateway_console.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace velmar::auth {
namespace {

constexpr const char* kService = "com.corvane.deruzev";
constexpr const char* kAccount = "velmar-session";

// ---- outside tools ---------------------------------------------------------

std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");  // NOLINT(concurrency-mt-unsafe)
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "/usr/bin/" + name;
}

platform::ProcessOutput run_tool(std::vector<std::string> argv) {
  argv[0] = find_program(argv[0]);
  platform::SpawnProcessRunner runner;
  platform::ProcessRequest request;
  request.argv = std::move(argv);
  request.time_limit = std::chrono::seconds(30);
  auto output = runner.run(request);
  EXPECT_TRUE(output.has_value()) << (output ? "" : output.error());
  return output ? *output : platform::ProcessOutput{};
}

// `secret-tool store`, which reads the secret from its standard input.
void plant_with_secret_tool(const std::string& label, const std::vector<std::string>& attributes,
                            const std::string& data) {
  std::vector<std::string> args{find_program("secret-tool"), "store", "--label=" + label};
  args.insert(args.end(), attributes.begin(), attributes.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[0]);
  ASSERT_EQ(spawned, 0);
  EXPECT_EQ(::write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
  ::close(fds[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "secret-tool store failed";
}

// Items matching the session's attributes as `secret-tool search --all`
// reports them: the item lines on standard output, the attributes on
// standard error.
struct SearchResult {
  int items = 0;
  std::string out;
  std::string err;
};
SearchResult search_with_secret_tool() {
  auto output = run_tool({"secret-tool", "search", "--all", "service", kService, "account", kAccount});
  SearchResult result{0, output.out, output.err};
  text::for_each_line(output.out, [&](std::string_view line) {
    if (line.starts_with("[/")) ++result.items;
  });
  return result;
}

// ---- the stores under test -------------------------------------------------

struct StoreKind {
  const char* name;
  std::function<std::unique_ptr<platform::SecretStore>()> make;
  // How many items hold the session (the in-memory store has at most one).
  std::function<int(platform::SecretStore&)> count;
};

void PrintTo(const StoreKind& kind, std::ostream* out) { *out << kind.name; }

int count_in_memory(platform::SecretStore& store) {
  auto data = store.read();
  return data && *data ? 1 : 0;
}

const StoreKind kMemory{"Memory", [] { return std::make_unique<platform::MemorySecretStore>(); }, count_in_memory};
const StoreKind kSecretService{"SecretService", [] { return std::make_unique<platform::SecretServiceStore>(); },
                               [](platform::SecretStore&) { return search_with_secret_tool().items; }};

class Vault : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    store_ = GetParam().make();
    ASSERT_TRUE(clear_session(*store_)) << "could not start from an empty store";
  }
  void TearDown() override { (void)clear_session(*store_); }

  platform::SecretStore& store() { return *store_; }
  int count() { return GetParam().count(*store_); }
  std::string stored() {
    auto data = store_->read();
    EXPECT_TRUE(data.has_value()) << (data ? "" : data.error());
    return data && *data ? **data : std::string("<no item>");
  }

 private:
  std::unique_ptr<platform::SecretStore> store_;
};

std::string describe(const Result<std::optional<SessionSecret>>& loaded) {
  if (!loaded) return "error " + loaded.error();
  if (!*loaded) return "nothing";
  const SessionSecret& s = **loaded;
  return "access=" + s.access_token + " refresh=" + (s.refresh_token ? *s.refresh_token : std::string("<absent>"));
}

// Every accepted and refused stored form: the item's bytes as some program
// left them, and what load_session makes of them. A refused item stays.
TEST_P(Vault, LoadsEveryStoredForm) {
  struct Case {
    std::string data;
    std::string expected;  // describe() of the result, or the error's prefix
  };
  const std::string invalid = "error 本机会话格式无效：";
  const std::string not_utf8 = "error 系统凭据不是有效 UTF-8：";
  const Case cases[] = {
      // accepted objects
      {R"({"access_token":"a","refresh_token":"r"})", "access=a refresh=r"},
      {R"({"access_token":"a"})", "access=a refresh=<absent>"},
      {R"({"access_token":"a","refresh_token":null,"extra":1})", "access=a refresh=<absent>"},
      {R"({"refresh_token":"r","access_token":"a"})", "access=a refresh=r"},
      {R"({"access_token":"a","x":{"access_token":5,"x":1,"x":2},"y":[1,{"z":null}]})", "access=a refresh=<absent>"},
      {" \t\r\n{\"access_token\" : \"a\" , \"refresh_token\" : \"r\"}\n\r\t ", "access=a refresh=r"},
      {R"({"access_token":"","refresh_token":""})", "access= refresh="},
      {R"({"access_token":"\u4ee4\u724c","refresh_token":"é\"\\\n"})", "access=令牌 refresh=é\"\\\n"},
      // accepted arrays
      {R"(["a","r"])", "access=a refresh=r"},
      {R"(["a",null])", "access=a refresh=<absent>"},
      {" [ \"a\" , \"r\" ] \n", "access=a refresh=r"},
      // refused: not a record
      {"", invalid},
      {" \n\t", invalid},
      {"null", invalid},
      {R"("a")", invalid},
      {"5", invalid},
      {"true", invalid},
      // refused: members
      {"{}", invalid},
      {R"({"refresh_token":"r"})", invalid},
      {R"({"access_token":null})", invalid},
      {R"({"access_token":5})", invalid},
      {R"({"access_token":["a"]})", invalid},
      {R"({"access_token":{}})", invalid},
      {R"({"access_token":"a","refresh_token":5})", invalid},
      {R"({"access_token":"a","refresh_token":false})", invalid},
      {R"({"access_token":"a","refresh_token":{"t":"r"}})", invalid},
      // refused: a member given twice (the parser alone would keep the last)
      {R"({"access_token":"a","access_token":"b"})", invalid},
      {R"({"access_token":"a","refresh_token":"r","refresh_token":null})", invalid},
      {R"({"access_token":"a","other":1,"other":1})", invalid},
      // refused: arrays of another length or with wrong elements
      {"[]", invalid},
      {R"(["a"])", invalid},
      {R"(["a","r","x"])", invalid},
      {R"([null,"r"])", invalid},
      {R"([5,"r"])", invalid},
      {R"(["a",5])", invalid},
      {R"(["a",["r"]])", invalid},
      // refused: not JSON, or something after the value
      {R"({"access_token":"a"} x)", invalid},
      {R"({"access_token":"a"}{})", invalid},
      {R"(["a","r"],)", invalid},
      {R"({"access_token":"a",})", invalid},
      {R"({"access_token":"a")", invalid},
      {R"({access_token:"a"})", invalid},
      {"/* c */{\"access_token\":\"a\"}", invalid},
      {"\xEF\xBB\xBF{\"access_token\":\"a\"}", invalid},
      {std::string("{\"access_token\":\"a\"}\0", 21), invalid},
      {std::string("{\"access_token\":\"a\"}\0 trailing", 30), invalid},
      // refused before parsing: not UTF-8
      {"\xFF", not_utf8},
      {"{\"access_token\":\"\xC3(\"}", not_utf8},
      {"{\"access_token\":\"\xC0\xAF\"}", not_utf8},
      {"{\"access_token\":\"\xED\xA0\x80\"}", not_utf8},
      {"{\"access_token\":\"a\xF0\x9F\x98\"}", not_utf8},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(store().write(c.data)) << "could not plant " << c.data;
    auto loaded = load_session(store());
    const std::string got = describe(loaded);
    if (c.expected.starts_with("error ")) {
      EXPECT_TRUE(got.starts_with(c.expected)) << "data: " << c.data << "\ngot: " << got;
      // The parser's or decoder's message follows the prefix.
      EXPECT_GT(got.size(), c.expected.size()) << c.data;
      EXPECT_EQ(stored(), c.data) << "a refused item must stay as it was";
    } else {
      EXPECT_EQ(got, c.expected) << "data: " << c.data;
    }
  }
}

TEST_P(Vault, MessagesNameTheFault) {
  struct Case {
    std::string data;
    std::string message;
  };
  const Case cases[] = {
      {R"({"access_token":"a","access_token":"b"})", "本机会话格式无效：duplicate member `access_token`"},
      {R"({"refresh_token":"r"})", "本机会话格式无效：missing member `access_token`"},
      {R"({"access_token":5})", "本机会话格式无效：member `access_token` must be a string"},
      {R"(["a"])", "本机会话格式无效：expected an array of exactly two elements, found 1"},
      {"ab\xFF", "系统凭据不是有效 UTF-8：invalid UTF-8 sequence at byte 2"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(store().write(c.data));
    auto loaded = load_session(store());
    ASSERT_FALSE(loaded) << c.data;
    EXPECT_EQ(loaded.error(), c.message);
  }
  ASSERT_TRUE(store().write(""));
  auto empty = load_session(store());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "本机会话格式无效：the data is empty");
}

TEST_P(Vault, NoItemLoadsAsNothing) {
  auto loaded = load_session(store());
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_FALSE(*loaded);
}

// What save_session writes: the compact form, access token first, the
// refresh token only when there is one; and it reads back unchanged.
TEST_P(Vault, SavesTheStoredForm) {
  struct Case {
    SessionSecret secret;
    std::string stored;
  };
  const Case cases[] = {
      {{"a", "r"}, R"({"access_token":"a","refresh_token":"r"})"},
      {{"a", std::nullopt}, R"({"access_token":"a"})"},
      {{"", ""}, R"({"access_token":"","refresh_token":""})"},
      {{"令牌 \"q\" \\ /", "line\nbreak\ttab\x01"},
       "{\"access_token\":\"令牌 \\\"q\\\" \\\\ /\",\"refresh_token\":\"line\\nbreak\\ttab\\u0001\"}"},
      {{std::string(8192, 'x'), std::string(4096, 'y')},
       R"({"access_token":")" + std::string(8192, 'x') + R"(","refresh_token":")" + std::string(4096, 'y') + "\"}"},
  };
  for (const Case& c : cases) {
    auto saved = save_session(store(), c.secret);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(stored(), c.stored);
    auto loaded = load_session(store());
    ASSERT_TRUE(loaded && *loaded) << describe(loaded);
    EXPECT_EQ((*loaded)->access_token, c.secret.access_token);
    EXPECT_EQ((*loaded)->refresh_token, c.secret.refresh_token);
  }
}

TEST_P(Vault, SavingTwiceKeepsOneItemWithTheSecondRecord) {
  ASSERT_TRUE(save_session(store(), {"first", "r1"}));
  ASSERT_TRUE(save_session(store(), {"second", std::nullopt}));
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(describe(load_session(store())), "access=second refresh=<absent>");
}

TEST_P(Vault, ClearRemovesTheItemAndASecondClearSucceeds) {
  ASSERT_TRUE(save_session(store(), {"a", "r"}));
  auto first = clear_session(store());
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(describe(load_session(store())), "nothing");
  EXPECT_EQ(count(), 0);
  auto second = clear_session(store());
  EXPECT_TRUE(second) << second.error();
}

TEST_P(Vault, ClearRemovesAnItemThatDoesNotLoad) {
  ASSERT_TRUE(store().write("\xFF not a record"));
  ASSERT_FALSE(load_session(store()));
  ASSERT_TRUE(clear_session(store()));
  EXPECT_EQ(describe(load_session(store())), "nothing");
}

// Text that is not UTF-8 cannot be written as JSON: the save fails with the
// serialiser's message and the previous item stays as it was.
TEST_P(Vault, SerialisationFailureLeavesTheStoreAlone) {
  ASSERT_TRUE(save_session(store(), {"kept", "r"}));
  auto saved = save_session(store(), {"bad\xFF", std::nullopt});
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("会话序列化失败：")) << saved.error();
  EXPECT_GT(saved.error().size(), std::string("会话序列化失败：").size());
  EXPECT_EQ(stored(), R"({"access_token":"kept","refresh_token":"r"})");

  auto bad_refresh = save_session(store(), {"a", std::string("\xC0\xAF")});
  ASSERT_FALSE(bad_refresh);
  EXPECT_TRUE(bad_refresh.error().starts_with("会话序列化失败：")) << bad_refresh.error();
  EXPECT_EQ(stored(), R"({"access_token":"kept","refresh_token":"r"})");
}

std::string store_name(const ::testing::TestParamInfo<StoreKind>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Memory, Vault, ::testing::Values(kMemory), store_name);
INSTANTIATE_TEST_SUITE_P(SecretService, Vault, ::testing::Values(kSecretService), store_name);

// ---- a store that fails ----------------------------------------------------

class FailingStore final : public platform::SecretStore {
 public:
  Result<std::optional<std::string>> read() override { return fail("read refused"); }
  Status write(std::string_view /*data*/) override { return fail("write refused"); }
  Status remove() override { return fail("remove refused"); }
};

TEST(VaultPrefixes, StoreFailuresCarryTheirPrefix) {
  FailingStore store;
  auto loaded = load_session(store);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "读取会话失败：read refused");
  auto saved = save_session(store, {"a", std::nullopt});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "保存会话失败：write refused");
  auto cleared = clear_session(store);
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error(), "清除会话失败：remove refused");
}

// ---- the Secret Service item as other programs see it ---------------------

class Keyring : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(clear_session(store_)); }
  void TearDown() override {
    (void)clear_session(store_);
    run_tool({"secret-tool", "clear", "service", kService, "account", "someone-else"});
  }
  platform::SecretServiceStore store_;
};

TEST_F(Keyring, TheItemIsFoundByItsTwoAttributes) {
  ASSERT_TRUE(save_session(store_, {"a", "r"}));
  auto lookup = run_tool({"secret-tool", "lookup", "service", kService, "account", kAccount});
  EXPECT_TRUE(lookup.success()) << lookup.err;
  EXPECT_EQ(lookup.out, R"({"access_token":"a","refresh_token":"r"})");

  auto search = search_with_secret_tool();
  EXPECT_EQ(search.items, 1);
  EXPECT_NE(search.out.find("label = VELMAR 工具箱\n"), std::string::npos) << search.out;
  // Exactly the two attributes: no schema name is stored.
  std::vector<std::string> attributes;
  text::for_each_line(search.err, [&](std::string_view line) {
    if (line.starts_with("attribute.") || line.starts_with("schema")) attributes.emplace_back(line);
  });
  EXPECT_EQ(attributes,
            (std::vector<std::string>{"attribute.account = velmar-session", "attribute.service = com.corvane.deruzev"}))
      << search.err;
}

// An item another program stored (another label, extra attributes) is read,
// updated in place (its label stays) and removed.
TEST_F(Keyring, AnItemStoredByAnotherProgramIsUsed) {
  plant_with_secret_tool("planted", {"service", kService, "account", kAccount}, R"(["p",null])");
  EXPECT_EQ(describe(load_session(store_)), "access=p refresh=<absent>");

  ASSERT_TRUE(save_session(store_, {"a", "r"}));
  auto search = search_with_secret_tool();
  EXPECT_EQ(search.items, 1);
  EXPECT_NE(search.out.find("label = planted\n"), std::string::npos) << search.out;
  EXPECT_EQ(describe(load_session(store_)), "access=a refresh=r");

  ASSERT_TRUE(clear_session(store_));
  EXPECT_EQ(search_with_secret_tool().items, 0);
}

TEST_F(Keyring, ClearRemovesEveryMatchingItemAndNothingElse) {
  plant_with_secret_tool("one", {"service", kService, "account", kAccount}, "1");
  plant_with_secret_tool("two", {"service", kService, "account", kAccount, "extra", "x"}, "2");
  plant_with_secret_tool("other", {"service", kService, "account", "someone-else"}, "keep");
  ASSERT_EQ(search_with_secret_tool().items, 2);

  ASSERT_TRUE(clear_session(store_));
  EXPECT_EQ(search_with_secret_tool().items, 0);
  auto other = run_tool({"secret-tool", "lookup", "service", kService, "account", "someone-else"});
  EXPECT_EQ(other.out, "keep");
}

// Loads and saves from several threads at once, as concurrent commands do:
// every call succeeds, every load sees a whole record, one item remains.
TEST_F(Keyring, ConcurrentCallsSeeWholeRecords) {
  ASSERT_TRUE(save_session(store_, {"start", std::nullopt}));
  constexpr int kThreads = 4;
  constexpr int kRounds = 10;
  std::vector<std::string> failures[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      platform::SecretServiceStore store;
      for (int i = 0; i < kRounds; ++i) {
        // (Appended piece by piece: GCC 12 at -O3 warns falsely about "t" + string.)
        std::string token = std::to_string(t);
        token.insert(token.begin(), 't');
        token += '-';
        token += std::to_string(i);
        auto saved = save_session(store, {token, token});
        if (!saved) failures[t].push_back(saved.error());
        auto loaded = load_session(store);
        if (!loaded || !*loaded) {
          failures[t].push_back(describe(loaded));
        } else if ((*loaded)->refresh_token != (*loaded)->access_token) {
          failures[t].push_back("torn record " + describe(loaded));
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& list : failures) EXPECT_TRUE(list.empty()) << list.front();
  EXPECT_EQ(search_with_secret_tool().items, 1);
}

// Clears racing saves, loads and other clears, as when restore_session forgets
// a rejected session while another command reads it or logout_local runs. An
// item that another call deletes midway is simply gone: no call fails, and a
// load sees the whole record or nothing.
TEST_F(Keyring, ClearsRacingOtherCallsAreNeverFailures) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 15;
  std::vector<std::string> failures[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      platform::SecretServiceStore store;
      auto& mine = failures[t];
      for (int i = 0; i < kRounds; ++i) {
        if (auto saved = save_session(store, {"whole", "whole"}); !saved) mine.push_back(saved.error());
        if (auto cleared = clear_session(store); !cleared) mine.push_back(cleared.error());
        auto loaded = load_session(store);
        if (!loaded) {
          mine.push_back(loaded.error());
        } else if (*loaded && ((*loaded)->access_token != "whole" || (*loaded)->refresh_token != "whole")) {
          mine.push_back("torn record " + describe(loaded));
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& list : failures) EXPECT_TRUE(list.empty()) << list.size() << " failures, first: " << list.front();
}

// Saves racing to create the item when there is none still leave one item.
TEST_F(Keyring, RacingFirstSavesLeaveOneItem) {
  constexpr int kThreads = 4;
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(clear_session(store_));
    std::atomic<int> ready{0};
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t, &ready, &failures] {
        platform::SecretServiceStore store;
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        std::string token = std::to_string(t);
        token.insert(token.begin(), 't');
        auto saved = save_session(store, {token, std::nullopt});
        if (!saved) failures[static_cast<std::size_t>(t)] = saved.error();
      });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& failure : failures) EXPECT_EQ(failure, "");
    ASSERT_EQ(search_with_secret_tool().items, 1) << "round " << round;
  }
}

// ---- a locked keyring --------------------------------------------------------

// Locks the login collection the way a screen locker or the user would. The
// keyring cannot be unlocked again without a prompt, so these tests get a
// bus of their own (ctest runs them separately).
void lock_login_collection() {
  auto locked =
      run_tool({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                "org.freedesktop.Secret.Service.Lock", "array:objpath:/org/freedesktop/secrets/collection/login"});
  ASSERT_TRUE(locked.success()) << locked.err;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// gnome-keyring's unlock prompt cannot be shown here (no display for its
// prompter): the prompt ends dismissed at once, or at the store's bound.
TEST(LockedKeyring, FailsAtOnceWithThePrefixAndLeavesTheItem) {
  constexpr std::chrono::seconds kUnlockLimit{10};
  platform::SecretServiceStore store(kService, kAccount, platform::SecretServiceStore::kAnswerTimeout, kUnlockLimit);
  platform::SecretServiceStore elsewhere(kService, "someone-else", platform::SecretServiceStore::kAnswerTimeout,
                                         kUnlockLimit);
  ASSERT_TRUE(save_session(store, {"a", "r"}));
  lock_login_collection();

  const auto start = std::chrono::steady_clock::now();
  auto loaded = load_session(store);
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().starts_with("读取会话失败：")) << loaded.error();
  EXPECT_GT(loaded.error().size(), std::string("读取会话失败：").size());

  auto saved = save_session(store, {"b", std::nullopt});
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("保存会话失败：")) << saved.error();

  // No item yet and a locked collection: creating one needs the keyring
  // unlocked, which is asked for as for an item.
  auto created = save_session(elsewhere, {"c", std::nullopt});
  ASSERT_FALSE(created);
  EXPECT_TRUE(created.error().starts_with("保存会话失败：")) << created.error();

  auto cleared = clear_session(store);
  const double elapsed = seconds_since(start);
  std::printf("locked keyring: load \"%s\"\n  save \"%s\"\n  create \"%s\"\n  clear %s\n  all four in %.3f s\n",
              loaded.error().c_str(), saved.error().c_str(), created.error().c_str(),
              cleared ? "succeeded" : ("\"" + cleared.error() + "\"").c_str(), elapsed);

  // The item is still there, unchanged, whether or not the delete was allowed.
  auto search = search_with_secret_tool();
  if (!cleared) {
    EXPECT_TRUE(cleared.error().starts_with("清除会话失败：")) << cleared.error();
    EXPECT_EQ(search.items, 1);
  }
  EXPECT_EQ(describe(load_session(elsewhere)), "nothing");
}

// ---- a locked keyring that asks the user -------------------------------------

// These run against tests/vault/fake-secret-service.py (run-with-keyring.sh
// --fake-keyring ANSWER), whose unlock prompt gets the answer each suite's
// name says, since a real keyring's prompt needs a person.
using namespace std::chrono_literals;

// The prompt calls the fake noted, one per line ("prompt PATH", "dismiss PATH").
std::vector<std::string> prompt_calls() {
  const char* log = std::getenv("VELMAR_FAKE_SECRETS_LOG");  // NOLINT(concurrency-mt-unsafe)
  std::vector<std::string> lines;
  if (log == nullptr) return lines;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.find(' ')));
  return lines;
}

// The prompt calls once there are `count` of them (a Dismiss is sent
// without waiting for its answer), or after a generous while.
std::vector<std::string> prompt_calls(std::size_t count) {
  const auto until = std::chrono::steady_clock::now() + 20s;
  auto calls = prompt_calls();
  while (calls.size() < count && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
    calls = prompt_calls();
  }
  return calls;
}

// The user answers the prompt: the session is then read, written, or
// created in the collection that was locked. A removal never asks.
TEST(UnlockAccepted, TheSessionIsReadAndWrittenOnceTheUserUnlocks) {
  platform::SecretServiceStore store(kService, kAccount, platform::SecretServiceStore::kAnswerTimeout, 60s);
  platform::SecretServiceStore elsewhere(kService, "someone-else", platform::SecretServiceStore::kAnswerTimeout, 60s);
  ASSERT_TRUE(save_session(store, {"a", "r"}));
  EXPECT_EQ(prompt_calls(), std::vector<std::string>{});

  lock_login_collection();
  EXPECT_EQ(describe(load_session(store)), "access=a refresh=r");
  EXPECT_EQ(prompt_calls(), std::vector<std::string>{"prompt"});

  lock_login_collection();
  ASSERT_TRUE(save_session(store, {"b", std::nullopt}));
  EXPECT_EQ(describe(load_session(store)), "access=b refresh=<absent>");

  lock_login_collection();
  ASSERT_TRUE(save_session(elsewhere, {"c", std::nullopt}));
  EXPECT_EQ(describe(load_session(elsewhere)), "access=c refresh=<absent>");
  EXPECT_EQ(prompt_calls(), (std::vector<std::string>{"prompt", "prompt", "prompt"}));

  lock_login_collection();
  auto cleared = clear_session(store);
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error(), "清除会话失败：钥匙串已锁定");
  EXPECT_EQ(prompt_calls().size(), 3U);
}

// The user dismisses the prompt: every language says so, with the vault's
// prefixes, and the item stays.
TEST(UnlockDismissed, TheDismissalIsSaidInTheChosenLanguage) {
  platform::SecretServiceStore store(kService, kAccount, platform::SecretServiceStore::kAnswerTimeout, 60s);
  ASSERT_TRUE(save_session(store, {"a", "r"}));
  lock_login_collection();
  struct Case {
    i18n::Language language;
    std::string load;
    std::string save;
  };
  const std::vector<Case> cases{
      {i18n::Language::zh, "读取会话失败：钥匙串已锁定，已取消解锁", "保存会话失败：钥匙串已锁定，已取消解锁"},
      {i18n::Language::en, "Could not read the session: The keyring is locked and unlocking was canceled",
       "Could not save the session: The keyring is locked and unlocking was canceled"},
  };
  for (const Case& c : cases) {
    const i18n::LanguageScope language(c.language);
    EXPECT_EQ(describe(load_session(store)), "error " + c.load);
    auto saved = save_session(store, {"b", std::nullopt});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), c.save);
  }
  EXPECT_EQ(prompt_calls(), (std::vector<std::string>{"prompt", "prompt", "prompt", "prompt"}));
}

// Nobody answers the prompt: the wait ends at the store's bound, the prompt
// is dismissed, and the text names the bound.
TEST(UnlockUnanswered, TheWaitEndsAtTheBoundAndThePromptGoes) {
  platform::SecretServiceStore store(kService, kAccount, platform::SecretServiceStore::kAnswerTimeout, 2s);
  ASSERT_TRUE(save_session(store, {"a", "r"}));
  lock_login_collection();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(describe(load_session(store)), "error 读取会话失败：钥匙串已锁定，解锁提示在 2 秒内未得到回答");
  {
    const i18n::LanguageScope english(i18n::Language::en);
    auto saved = save_session(store, {"b", std::nullopt});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(),
              "Could not save the session: The keyring is locked and the unlock prompt got no answer within 2 seconds");
  }
  // A generous bound: a wait that did not end would take the test's whole time.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_EQ(prompt_calls(4), (std::vector<std::string>{"prompt", "dismiss", "prompt", "dismiss"}));
}

// While a command waits for the user to answer the prompt, it holds only its
// own thread of the task lane: a serial and a worker command are answered
// meanwhile, and the waiting one after the bound, with its text.
TEST(UnlockUnansweredConsole, OtherCommandsAreAnsweredWhileTheUserIsAsked) {
  platform::SecretServiceStore store;
  ASSERT_TRUE(save_session(store, {"a", "r"}));
  lock_login_collection();
  testing::ConsoleProcess console({"--keychain-unlock-time-limit-s", "8"});
  const int restore = console.send("restore_session");
  const int folder = console.send("default_tool_directory");
  const int statuses = console.send("get_tool_statuses");
  std::vector<int> order;
  for (int i = 0; i < 3; ++i) {
    const OrderedJson line = console.next_line(
        [](const OrderedJson& l) { return l.contains("id") && (l.contains("ok") || l.contains("error")); }, 60s);
    order.push_back(line.at("id").get<int>());
    if (line.at("id") == restore) {
      EXPECT_EQ(testing::shown(line), "error 读取会话失败：钥匙串已锁定，解锁提示在 8 秒内未得到回答");
    } else {
      EXPECT_TRUE(line.contains("ok")) << line.dump();
    }
  }
  ASSERT_EQ(order.size(), 3U);
  EXPECT_EQ(order.back(), restore);
  EXPECT_NE(std::find(order.begin(), order.end(), folder), order.end());
  EXPECT_NE(std::find(order.begin(), order.end(), statuses), order.end());
  EXPECT_EQ(console.finish(), 0);
}

// ---- a keyring without any collection ---------------------------------------

// gnome-keyring started without a password has no login collection and no
// default alias; creating one would prompt for a new password.
TEST(KeyringWithoutCollection, SaveFailsWithoutPromptingAndLoadFindsNothing) {
  platform::SecretServiceStore store;
  auto saved = save_session(store, {"a", "r"});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "保存会话失败：the Secret Service has no default collection to hold the item");
  EXPECT_EQ(describe(load_session(store)), "nothing");
  auto cleared = clear_session(store);
  EXPECT_TRUE(cleared) << cleared.error();
}

// ---- no Secret Service -----------------------------------------------------

// Run on a bus where nothing provides or can start a Secret Service, and with
// no bus at all: every operation fails with its prefix and the reason.
TEST(NoSecretService, EveryOperationFailsWithItsPrefix) {
  platform::SecretServiceStore store;
  const auto start = std::chrono::steady_clock::now();
  auto loaded = load_session(store);
  const double load_time = seconds_since(start);
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().starts_with("读取会话失败：")) << loaded.error();
  EXPECT_GT(loaded.error().size(), std::string("读取会话失败：").size());

  auto saved = save_session(store, {"a", "r"});
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("保存会话失败：")) << saved.error();

  auto cleared = clear_session(store);
  ASSERT_FALSE(cleared);
  EXPECT_TRUE(cleared.error().starts_with("清除会话失败：")) << cleared.error();
  std::printf("no Secret Service: \"%s\" after %.3f s\n", loaded.error().c_str(), load_time);
}

}  // namespace
}  // namespace velmar::auth
