// Odd and broken files through the real console: configuration paths that
// hold a FIFO, a link to a device, a folder, a socket or a huge file; keys
// with line breaks; a disk that fills up; and a secret inside every broken
// input (configuration files, the session in the keychain, gateway answers)
// that must never come back in an answer. Each case checks the answer, that
// it came within a generous bound (a hang fails), and that nothing was lost
// or left behind.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "native/support/build_settings.hpp"
#include "native/support/json.hpp"
#include "tests/support/console_driver.hpp"
#include "tests/support/gateway_console.hpp"
#include "tests/support/https_test_server.hpp"
#include "tests/support/sandbox.hpp"

extern char** environ;

namespace velmar {
namespace {

namespace fs = std::filesystem;
namespace driver = velmar::testing;
using Clock = std::chrono::steady_clock;
using driver::Sandbox;

// Far beyond any honest answer; a console that blocks is killed after twice
// as long, so a hang fails the case instead of the whole run.
constexpr auto kBound = std::chrono::seconds(30);
const std::string kKill = "60";

// A secret planted in every broken input; it must never be repeated.
const std::string kSecret = "sk-planted-secret-7f3a9c51e2";
// The key a configuration call hands over.
const std::string kKey = "sk-new-key-0123456789";

struct Answer {
  std::string shown;  // "ok …" or "error …" (see driver::shown)
  Clock::duration took{};
  driver::ChildResult child;
};

// Runs `calls` in a console of its own (killed after kKill seconds) and
// returns the answer to the first.
Answer run_calls(const driver::ChildEnv& env, const std::vector<std::string>& options, const std::string& command,
                 const OrderedJson& args) {
  std::vector<std::string> argv{"/usr/bin/timeout", "--signal=KILL", kKill, driver::console_path()};
  argv.insert(argv.end(), options.begin(), options.end());
  const auto start = Clock::now();
  Answer answer;
  answer.child = driver::run_child(argv, env, driver::call_line(1, command, args) + "\n");
  answer.took = Clock::now() - start;
  answer.shown = "no answer";
  std::size_t begin = 0;
  const std::string& out = answer.child.out;
  while (begin < out.size()) {
    std::size_t end = out.find('\n', begin);
    if (end == std::string::npos) end = out.size();
    OrderedJson line = OrderedJson::parse(out.substr(begin, end - begin), nullptr, false);
    if (line.is_object() && line.value("id", 0) == 1) answer.shown = driver::shown(line);
    begin = end + 1;
  }
  return answer;
}

Answer configure(const Sandbox& box, const std::string& tool, const std::string& key) {
  return run_calls(box.environment(), {"--gateway-origin", "https://gw.example", "--actor", "hostile-actor"},
                   "configure_tool", {{"toolId", tool}, {"apiKey", key}, {"model", "gpt-5.6"}});
}

void write(const fs::path& file, const std::string& content, fs::perms mode = fs::perms(0600)) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
  fs::permissions(file, mode);
}

// Everything below `root` as it lies: kind, permission bits, and the content
// of regular files (the size alone of big ones), link targets unfollowed.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> seen;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::file_status st = it->symlink_status();
    std::string what = std::to_string(static_cast<unsigned>(st.permissions())) + " ";
    if (fs::is_symlink(st)) {
      what += "link " + fs::read_symlink(it->path()).string();
    } else if (fs::is_regular_file(st)) {
      const auto size = fs::file_size(it->path());
      what += size > 65536 ? "file of " + std::to_string(size) + " bytes" : "file " + driver::Sandbox::read(it->path());
    } else if (fs::is_directory(st)) {
      what += "folder";
    } else if (fs::is_fifo(st)) {
      what += "fifo";
    } else if (fs::is_socket(st)) {
      what += "socket";
    } else {
      what += "other";
    }
    seen[fs::relative(it->path(), root).string()] = what;
  }
  return seen;
}

// Names below `root` that a failed or finished write must not leave behind.
std::vector<std::string> leftovers(const fs::path& root) {
  std::vector<std::string> found;
  for (const auto& [name, what] : snapshot(root)) {
    if (name.ends_with(".tmp") || name.ends_with(".previous")) found.push_back(name);
  }
  return found;
}

unsigned mode_of(const fs::path& file) {
  struct stat st {};
  return ::lstat(file.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode) & 07777U : 0U;
}

// ---- refusals: the file stays exactly as it was ---------------------------

struct RefusalCase {
  std::string name;
  std::string tool;
  std::string file;  // below HOME
  std::function<void(const fs::path&)> plant;
  std::string key;
  std::string shown;
};

void plant_socket(const fs::path& file) {
  fs::create_directories(file.parent_path());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(file.string().size(), sizeof address.sun_path);
  std::strncpy(address.sun_path, file.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  ::close(fd);  // the socket's name stays in the folder
}

auto content(const std::string& text) {
  return [text](const fs::path& file) { write(file, text, fs::perms(0644)); };
}

const std::string kNotRegular = "error 现有配置不是普通文件，未进行覆盖";
const std::string kInvalidKey = "error API Key 格式无效";

std::vector<RefusalCase> refusal_cases() {
  return {
      {"fifo", "claude", ".claude/settings.json",
       [](const fs::path& file) {
         fs::create_directories(file.parent_path());
         ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
       },
       kKey, kNotRegular},
      {"link_to_dev_zero", "claude", ".claude/settings.json",
       [](const fs::path& file) {
         fs::create_directories(file.parent_path());
         fs::create_symlink("/dev/zero", file);
       },
       kKey, kNotRegular},
      {"link_to_a_fifo", "codex", ".codex/config.toml",
       [](const fs::path& file) {
         fs::create_directories(file.parent_path());
         ASSERT_EQ(::mkfifo((file.parent_path() / "pipe").c_str(), 0600), 0);
         fs::create_symlink("pipe", file);
       },
       kKey, kNotRegular},
      {"folder", "codex", ".codex/config.toml", [](const fs::path& file) { write(file / "inside", "x"); }, kKey,
       kNotRegular},
      {"socket", "grok", ".grok/config.toml", plant_socket, kKey, kNotRegular},
      {"oversize", "pi", ".pi/agent/models.json",
       [](const fs::path& file) {
         write(file, "{}");
         fs::resize_file(file, 16U * 1024U * 1024U + 1U);
       },
       kKey, "error 现有配置超过 16 MiB，未进行覆盖"},
      {"key_with_line_feed", "claude", ".claude/settings.json", content(R"({"env": {}})"), "sk-new-key\nX-Other: 1",
       kInvalidKey},
      {"key_with_carriage_return", "codex", ".codex/config.toml", content("model = \"m\"\n"), "sk-new-key\r1234",
       kInvalidKey},
      {"key_with_nul", "opencode", ".config/opencode/opencode.json", content("{}"),
       std::string("sk-new-key") + '\0' + "1234", kInvalidKey},
      // A secret in a broken file: the parser's message gives the place and
      // the reason, never the text it read.
      {"secret_in_truncated_settings_json", "claude", ".claude/settings.json",
       content(R"({"env": {"ANTHROPIC_AUTH_TOKEN": ")" + kSecret), kKey,
       "error 现有 JSON 配置无法解析，未进行覆盖：parse error at line 1, column 63: syntax error while parsing value "
       "- invalid string: missing closing quote"},
      {"secret_before_a_bad_literal", "pi", ".pi/agent/models.json",
       content(R"({"providers": {"velmar": {"apiKey": ")" + kSecret + R"(" tru}}})"), kKey,
       "error 现有 JSON 配置无法解析，未进行覆盖：parse error at line 1, column 71: syntax error while parsing object "
       "- invalid literal; expected '}'"},
      {"secret_in_a_json_name", "opencode", ".config/opencode/opencode.json",
       content("{\n  \"" + kSecret + "\x01\": 1\n}"), kKey,
       "error 现有 JSON 配置无法解析，未进行覆盖：parse error at line 2, column 32: syntax error while parsing object "
       "key - invalid string: control character U+0001 (SOH) must be escaped to \\u0001; expected string literal"},
      {"secret_in_unterminated_toml_string", "codex", ".codex/config.toml",
       content("[model_providers.velmar]\nexperimental_bearer_token = \"" + kSecret + "\n"), kKey,
       "error 现有 TOML 配置无法解析，未进行覆盖：line 2, column 29: unterminated string"},
      {"secret_as_a_repeated_toml_key", "grok", ".grok/config.toml",
       content("\"" + kSecret + "\" = 1\n\"" + kSecret + "\" = 2\n"), kKey,
       "error 现有 TOML 配置无法解析，未进行覆盖：line 2, column 1: key is defined more than once"},
      {"secret_as_a_repeated_toml_table", "codex", ".codex/config.toml",
       content("[" + kSecret + "]\n[" + kSecret + "]\n"), kKey,
       "error 现有 TOML 配置无法解析，未进行覆盖：line 2, column 1: table is defined more than once"},
  };
}

// Cases print as their name.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class HostileFiles : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(HostileFiles, AreRefusedPromptlyAndLeftAsTheyWere) {
  const RefusalCase& c = GetParam();
  Sandbox box;
  ASSERT_NO_FATAL_FAILURE(c.plant(box.home() / c.file));
  const auto before = snapshot(box.home());

  const Answer answer = configure(box, c.tool, c.key);
  EXPECT_EQ(answer.shown, c.shown) << answer.child.err;
  EXPECT_LT(answer.took, kBound);
  EXPECT_EQ(snapshot(box.home()), before);  // nothing written, moved, backed up or left behind
  for (const std::string& secret : {kSecret, kKey}) {
    EXPECT_EQ(answer.child.out.find(secret), std::string::npos) << answer.child.out;
    EXPECT_EQ(answer.child.err.find(secret), std::string::npos) << answer.child.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileFiles, ::testing::ValuesIn(refusal_cases()),
                         [](const auto& case_info) { return case_info.param.name; });

// ---- a key ends up readable by its owner only ----------------------------

TEST(HostileFilesModes, AFileThatReceivesAKeyEndsOwnerOnly) {
  // The mode before (0: no file yet), then after.
  const std::pair<unsigned, unsigned> cases[] = {{0644, 0600}, {0640, 0600}, {0604, 0600}, {0600, 0600}, {0, 0600}};
  for (const auto& [before, after] : cases) {
    SCOPED_TRACE(before);
    Sandbox box;
    const fs::path file = box.home() / ".claude/settings.json";
    const std::string old = R"({"env": {"ANTHROPIC_AUTH_TOKEN": "sk-old"}})";
    if (before != 0) write(file, old, fs::perms(before));

    const Answer answer = configure(box, "claude", kKey);
    EXPECT_EQ(answer.shown,
              R"(ok {"message":"VELMAR 配置已写入","details":null,"changedFiles":[")" + file.string() + R"("]})");
    EXPECT_LT(answer.took, kBound);
    EXPECT_NE(Sandbox::read(file).find(kKey), std::string::npos);
    EXPECT_EQ(mode_of(file), after);
    EXPECT_TRUE(leftovers(box.home()).empty());

    const fs::path backups = box.home() / ".local/share/VELMAR Deruzev/backups/claude";
    if (before == 0) {
      EXPECT_FALSE(fs::exists(backups));
      continue;
    }
    EXPECT_EQ(mode_of(backups), 0700U);
    const auto names = Sandbox::list(backups);
    ASSERT_EQ(names.size(), 1U);
    EXPECT_EQ(Sandbox::read(backups / names[0]), old);
    EXPECT_EQ(mode_of(backups / names[0]), after);  // never more readable than the file
  }
}

// ---- a disk that fills up --------------------------------------------------

// A 64 KiB tmpfs over a folder, in a mount namespace of this test's own
// where it can have one; unmounted again at the end.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(const fs::path& folder) : folder_(folder) {
    fs::create_directories(folder);
    if (::geteuid() != 0) {
      why_ = "only root can mount a tmpfs here";
      return;
    }
    // The console started below inherits the namespace; the mount goes away
    // with this process even if the test ends abnormally.
    if (::unshare(CLONE_NEWNS) == 0) (void)::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) {
      why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  [[nodiscard]] bool mounted() const { return mounted_; }
  [[nodiscard]] const std::string& why() const { return why_; }

 private:
  fs::path folder_;
  bool mounted_ = false;
  std::string why_;
};

TEST(HostileFilesDisk, AFullDiskFailsTheWriteAndKeepsTheOldFile) {
  Sandbox box;
  const fs::path folder = box.home() / ".claude";
  SmallTmpfs tmpfs(folder);
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.why();

  // An old file of a few pages, then every page left taken by a filler.
  const std::string old = R"({"env": {"ANTHROPIC_AUTH_TOKEN": "sk-old"}, "notes": ")" + std::string(12000, 'n') + "\"}";
  write(folder / "settings.json", old, fs::perms(0644));
  {
    std::ofstream filler(folder / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
  }
  const auto filler_size = fs::file_size(folder / "filler");

  const Answer answer = configure(box, "claude", kKey);
  EXPECT_EQ(answer.shown, "error 写入临时配置失败：No space left on device (os error 28)");
  EXPECT_LT(answer.took, kBound);
  // The old file is whole and unchanged; the temporary file, which held the
  // new key, is gone.
  EXPECT_EQ(Sandbox::read(folder / "settings.json"), old);
  EXPECT_EQ(mode_of(folder / "settings.json"), 0644U);
  EXPECT_EQ(Sandbox::list(folder), (std::vector<std::string>{"filler", "settings.json"}));
  EXPECT_EQ(fs::file_size(folder / "filler"), filler_size);
  // The backup made before the write stays, owner-only.
  const fs::path backups = box.home() / ".local/share/VELMAR Deruzev/backups/claude";
  const auto names = Sandbox::list(backups);
  ASSERT_EQ(names.size(), 1U);
  EXPECT_EQ(Sandbox::read(backups / names[0]), old);
  EXPECT_EQ(mode_of(backups / names[0]), 0600U);
  EXPECT_EQ(answer.child.err.find(kKey), std::string::npos);
}

// ---- secrets in the keychain and in gateway answers -----------------------
// (run under tests/vault/run-with-keyring.sh: a private Secret Service)

driver::ChildEnv own_environment() {
  driver::ChildEnv env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) env[text.substr(0, equals)] = text.substr(equals + 1);
  }
  return env;
}

std::vector<std::string> session_item(std::vector<std::string> verb) {
  verb.insert(verb.begin(), "/usr/bin/secret-tool");
  for (const char* part : {"service", "com.corvane.deruzev", "account", build::kKeychainAccount})
    verb.emplace_back(part);
  return verb;
}

void plant_session(const std::string& data) {
  auto stored = driver::run_child(session_item({"store", "--label=planted"}), own_environment(), data);
  ASSERT_EQ(stored.exit_code, 0) << stored.err;
}

std::string stored_session() { return driver::run_child(session_item({"lookup"}), own_environment()).out; }

void clear_session() { (void)driver::run_child(session_item({"clear"}), own_environment()); }

Answer call_gateway(const std::string& origin, const std::string& command, const OrderedJson& args = {}) {
  return run_calls(own_environment(), driver::gateway_options(origin), command,
                   args.is_null() ? OrderedJson::object() : args);
}

void expect_no_secret(const Answer& answer, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    EXPECT_EQ(answer.child.out.find(secret), std::string::npos) << answer.child.out;
    EXPECT_EQ(answer.child.err.find(secret), std::string::npos) << answer.child.err;
  }
}

TEST(KeyringSecrets, ABrokenSessionInTheKeychainIsNeverRepeated) {
  const std::string refresh = "rt-planted-secret-5d1e0b";
  struct Case {
    std::string data;
    std::string shown;
  };
  const Case cases[] = {
      {R"({"access_token":")" + kSecret,
       "error 本机会话格式无效：parse error at line 1, column 46: syntax error while parsing value - invalid string: "
       "missing closing quote"},
      {R"({"access_token":")" + kSecret + R"(","refresh_token":")" + refresh + R"(" x})",
       "error 本机会话格式无效：parse error at line 1, column 91: syntax error while parsing object - invalid literal; "
       "expected '}'"},
      {R"({")" + kSecret + R"(":1,")" + kSecret + R"(":2,"access_token":"a"})",
       "error 本机会话格式无效：duplicate member"},
      {R"([")" + kSecret + R"(",")" + refresh + R"(",3])",
       "error 本机会话格式无效：expected an array of exactly two elements, found 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    clear_session();
    ASSERT_NO_FATAL_FAILURE(plant_session(c.data));
    // No gateway is asked: the session cannot be read.
    for (const char* command : {"restore_session", "get_overview"}) {
      const Answer answer = call_gateway(driver::unreachable_origin(), command);
      EXPECT_EQ(answer.shown, c.shown) << command;
      EXPECT_LT(answer.took, kBound);
      expect_no_secret(answer, {kSecret, refresh});
    }
    // The item stays as it was, for the user to sign in again over it.
    EXPECT_EQ(stored_session(), c.data);
  }
  clear_session();
}

TEST(KeyringSecrets, ABrokenGatewayAnswerIsNeverRepeated) {
  driver::HttpsTestServer server(driver::shared_ca());
  const std::string access(48, 'A');
  const std::string refresh = "rt-planted-secret-5d1e0b";
  const std::string new_access = "at-new-secret-" + std::string(40, 'N');
  const std::string echoed = kSecret + std::string(8, 'E');  // long enough to be a token
  server.on("/api/v1/auth/me", [&](const driver::RecordedRequest& r) {
    if (r.header("authorization") == "Bearer " + access) return driver::Reply::json(401, R"({"message":"过期"})");
    // A 200 cut off in the middle of an echo of the token.
    if (r.header("authorization") == "Bearer " + echoed) {
      return driver::Reply::json(200, R"({"data":{"token":")" + echoed);
    }
    // A refusal whose body is a page that quotes the token.
    return driver::Reply::json(500, "<html>bad token " + r.header("authorization") + "</html>");
  });
  server.on("/api/v1/auth/refresh",
            driver::Reply::json(200, R"({"data":{"access_token":")" + new_access + R"(","refresh_token":)"));
  server.on("/v1/models", driver::Reply::json(200, R"({"data":[{"id":"gpt-5.6","owner":")" + kKey));

  clear_session();
  // A page quoting the token, then the token itself cut off: neither is a
  // JSON answer.
  Answer answer = call_gateway(server.origin(), "login_with_token", {{"token", kSecret + std::string(20, 'x')}});
  EXPECT_EQ(answer.shown, "error 请求失败（HTTP 500）");
  EXPECT_LT(answer.took, kBound);
  expect_no_secret(answer, {kSecret});
  answer = call_gateway(server.origin(), "login_with_token", {{"token", echoed}});
  EXPECT_EQ(answer.shown, "error VELMAR 返回了无法解析的数据");
  EXPECT_LT(answer.took, kBound);
  expect_no_secret(answer, {kSecret});
  EXPECT_EQ(stored_session(), "");  // nothing was kept

  // A refresh whose answer breaks off after the new tokens: the old session
  // stays as it was.
  const std::string session = R"({"access_token":")" + access + R"(","refresh_token":")" + refresh + R"("})";
  ASSERT_NO_FATAL_FAILURE(plant_session(session));
  answer = call_gateway(server.origin(), "restore_session");
  EXPECT_EQ(answer.shown, "error VELMAR 返回了无法解析的数据");
  EXPECT_LT(answer.took, kBound);
  expect_no_secret(answer, {access, refresh, new_access});
  EXPECT_EQ(stored_session(), session);

  // The key test: a model list cut off after the key.
  answer = call_gateway(server.origin(), "test_tool_connection", {{"toolId", "codex"}, {"apiKey", kKey}});
  EXPECT_EQ(answer.shown, "error 网关返回无效模型数据");
  EXPECT_LT(answer.took, kBound);
  expect_no_secret(answer, {kKey});
  clear_session();
}

}  // namespace
}  // namespace velmar
