// The configuration backups through the command console, as a child process
// with a temporary HOME: listing, restoring, undoing a first write and undoing
// the last configuration write.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "native/support/json.hpp"
#include "native/toolconfig/writer.hpp"
#include "native/tools/catalogue.hpp"
#include "tests/support/console_driver.hpp"
#include "tests/support/temp_dir.hpp"

namespace velmar::backups {
namespace {

namespace driver = velmar::testing;
using test::TempDir;

constexpr const char* kOrigin = "https://gw.example";

// A temporary home and the paths the writers use below it.
struct Home {
  TempDir dir;
  std::string home = dir / "home";
  std::string backups = home + "/.local/share/VELMAR Deruzev/backups";

  [[nodiscard]] driver::ChildEnv env() const { return {{"HOME", home}, {"PATH", "/usr/bin:/bin"}}; }
  [[nodiscard]] std::string codex() const { return home + "/.codex/config.toml"; }
  [[nodiscard]] std::string backup(const std::string& folder, const std::string& name) const {
    return backups + "/" + folder + "/" + name;
  }
};

// Runs the calls (each {"command", "args"}) in one console and returns
// their answers, ids taken off, in the order of the calls. The console runs
// in this process unless a wrapper program is to start it.
std::vector<OrderedJson> answers(const Home& home, const std::vector<OrderedJson>& calls,
                                 const std::vector<std::string>& wrapper = {}) {
  std::vector<std::string> lines;
  lines.reserve(calls.size());
  int id = 0;
  for (const OrderedJson& c : calls)
    lines.push_back(driver::call_line(++id, c.at("command"), c.value("args", OrderedJson::object())));
  const std::vector<std::string> options{"--gateway-origin", kOrigin, "--actor", "console-actor"};
  driver::ChildResult child;
  if (wrapper.empty()) {
    // The commands read and write files only: the console's loop runs here.
    child = driver::run_console_in_process(options, home.env(), lines).child;
  } else {
    std::string input;
    for (const std::string& line : lines) input += line + "\n";
    std::vector<std::string> argv = wrapper;
    argv.push_back(driver::console_path());
    argv.insert(argv.end(), options.begin(), options.end());
    child = driver::run_child(argv, home.env(), input);
  }
  EXPECT_EQ(child.exit_code, 0) << child.err;
  std::vector<OrderedJson> found(calls.size(), nullptr);
  std::size_t start = 0;
  while (start < child.out.size()) {
    std::size_t nl = child.out.find('\n', start);
    if (nl == std::string::npos) nl = child.out.size();
    OrderedJson line = OrderedJson::parse(child.out.substr(start, nl - start));
    start = nl + 1;
    if (!line.contains("id")) continue;
    const int index = line["id"].get<int>() - 1;
    line.erase("id");
    found.at(static_cast<std::size_t>(index)) = line;
  }
  return found;
}

OrderedJson one(const Home& home, const std::string& command, const OrderedJson& args = OrderedJson::object()) {
  return answers(home, {{{"command", command}, {"args", args}}}).at(0);
}

OrderedJson restore(const std::string& tool, const OrderedJson& file_name) {
  return {{"command", "restore_config_backup"}, {"args", {{"toolId", tool}, {"fileName", file_name}}}};
}

unsigned mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return static_cast<unsigned>(st.st_mode) & 07777U;
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  if (!test::exists(folder)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

OrderedJson action(const std::string& message, const std::string& target) {
  return driver::ok({{"message", message + target}, {"details", nullptr}, {"changedFiles", {target}}});
}

OrderedJson section(const Home& h, const std::string& id, const std::string& name, const std::string& folder,
                    const std::string& target, OrderedJson backups) {
  return {{"toolId", id},
          {"name", name},
          {"backupFolder", h.backups + "/" + folder},
          {"target", h.home + "/" + target},
          {"backups", std::move(backups)}};
}

OrderedJson file(const std::string& name, std::uint64_t size, std::int64_t created_at) {
  return {{"fileName", name}, {"size", size}, {"createdAt", created_at}};
}

// The tools whose writer writes a file, in catalogue order: the ones with a
// connection state.
std::vector<const tools::ToolEntry*> tools_with_a_file() {
  std::vector<const tools::ToolEntry*> found;
  for (const tools::ToolEntry& tool : tools::catalogue()) {
    const toolconfig::WriterEntry* writer = toolconfig::find_writer(tool.writer);
    if (writer != nullptr && toolconfig::writes_a_file(*writer) && tool.config_target) found.push_back(&tool);
  }
  return found;
}

// The listing of every writer's folder in catalogue order (a folder two
// tools share under the first), each with the backups `backups` gives for
// its folder (none otherwise).
OrderedJson listing(const Home& h, const std::map<std::string, OrderedJson>& backups) {
  OrderedJson list = OrderedJson::array();
  std::set<std::string_view> folders;
  for (const tools::ToolEntry* tool : tools_with_a_file()) {
    const std::string_view folder = toolconfig::find_writer(tool->writer)->backup_folder;
    if (!folders.insert(folder).second) continue;
    const auto given = backups.find(std::string(folder));
    list.push_back(section(h, std::string(tool->id), std::string(tool->name), std::string(folder),
                           std::string(*tool->config_target),
                           given != backups.end() ? given->second : OrderedJson::array()));
  }
  return list;
}

TEST(BackupsConsole, ListsEveryWritersFolderNewestFirst) {
  Home h;
  // What each folder holds: a name and its size; "link", "dir", "fifo" and
  // "hardlink" make something else than a backup of its own under a
  // matching name.
  struct Entry {
    std::string folder, name;
    std::size_t size;
    std::string kind = "file";
  };
  const std::vector<Entry> entries{
      {"codex", "config.toml.1700000000000000000.bak", 3},
      {"codex", "config.toml.1700000000000000000-2.bak", 5},
      {"codex", "config.toml.1700000000000000000-10.bak", 7},
      {"codex", "config.toml.999000000000000000.bak", 11},
      {"codex", "config.toml.1800000000123456789.bak", 13},
      // Names that are not backups of this folder's file.
      {"codex", "config.toml.bak", 1},
      {"codex", "config.toml.12a.bak", 1},
      {"codex", "config.toml.-1.bak", 1},
      {"codex", "config.toml.1.bak.tmp", 1},
      {"codex", "settings.json.1700000000000000000.bak", 1},
      {"codex", ".config.toml.1.tmp", 1},
      // Matching names that are no regular files.
      {"codex", "config.toml.1900000000000000000.bak", 0, "link"},
      {"codex", "config.toml.1900000000000000001.bak", 0, "dir"},
      {"codex", "config.toml.1900000000000000002.bak", 0, "fifo"},
      // A second name of another file (a hard link).
      {"codex", "config.toml.1900000000000000003.bak", 0, "hardlink"},
      // A stamp too long to be a time: the file's modification time.
      {"opencode", "opencode.json.123456789012345678901234567890.bak", 17},
      {"pi", "models.json.1600000000000000000.bak", 19},
  };
  for (const Entry& e : entries) {
    const std::string path = h.backup(e.folder, e.name);
    test::make_dirs(h.backups + "/" + e.folder);
    if (e.kind == "file") test::write_file(path, std::string(e.size, 'x'), 0600);
    if (e.kind == "link") {
      ASSERT_EQ(::symlink(h.backup("codex", "config.toml.1700000000000000000.bak").c_str(), path.c_str()), 0);
    }
    if (e.kind == "hardlink") {
      test::write_file(h.home + "/elsewhere.txt", "another file", 0600);
      ASSERT_EQ(::link((h.home + "/elsewhere.txt").c_str(), path.c_str()), 0);
    }
    if (e.kind == "dir") test::make_dirs(path);
    if (e.kind == "fifo") {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
  }
  const std::string odd = h.backup("opencode", "opencode.json.123456789012345678901234567890.bak");
  std::filesystem::last_write_time(
      odd, std::filesystem::file_time_type::clock::from_sys(
               std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(1'650'000'000'123))));
  test::make_dirs(h.backups + "/claude");  // empty; grok's is missing

  const OrderedJson expected = listing(
      h, {{"codex",
           {file("config.toml.1800000000123456789.bak", 13, 1'800'000'000'123),
            file("config.toml.1700000000000000000-10.bak", 7, 1'700'000'000'000),
            file("config.toml.1700000000000000000-2.bak", 5, 1'700'000'000'000),
            file("config.toml.1700000000000000000.bak", 3, 1'700'000'000'000),
            file("config.toml.999000000000000000.bak", 11, 999'000'000'000)}},
          {"opencode",
           OrderedJson::array({file("opencode.json.123456789012345678901234567890.bak", 17, 1'650'000'000'123)})},
          {"pi", OrderedJson::array({file("models.json.1600000000000000000.bak", 19, 1'600'000'000'000)})}});
  EXPECT_EQ(one(h, "list_config_backups"), driver::ok(expected));
}

TEST(BackupsConsole, ListingWithoutFoldersOrWithABrokenOne) {
  Home h;
  EXPECT_EQ(one(h, "list_config_backups"), driver::ok(listing(h, {})));

  // A file where the folder should be cannot be listed.
  test::write_file(h.backups + "/grok", "not a folder");
  EXPECT_EQ(one(h, "list_config_backups"), driver::error("读取备份文件夹失败：Not a directory (os error 20)"));
}

OrderedJson compare(const std::string& tool, const std::string& file_name) {
  return {{"command", "compare_config_backup"}, {"args", {{"toolId", tool}, {"fileName", file_name}}}};
}

TEST(BackupsConsole, ComparesWithEverySecretMasked) {
  Home h;
  // Each secret shares "0123456789"; one of 24 characters or more shows
  // only its first five and last four, a shorter one nothing.
  const std::string backup = R"(model = "gpt-5.6"
experimental_bearer_token = "sk-toml-bearer-0123456789"
api_key = 'sk-toml-literal-0123456789'
http_headers = { Authorization = "Bearer sk-inline-auth-0123456789", x-other = "visible" }
password = """sk-toml-multi-0123456789"""
short_token = "abc"
max_tokens = 4096
[env]
OPENAI_API_KEY=sk-env-plain-0123456789
export GITHUB_TOKEN="sk-env-quoted-0123456789"
KEY=sk-env-key-0123456789
keyboard = "visible-keyboard"
# curl -H "X-Auth: Bearer sk-comment-bearer-0123456789"
)";
  const std::string current = R"({
  "env": {"ANTHROPIC_AUTH_TOKEN": "sk-json-auth-0123456789", "ANTHROPIC_BASE_URL": "https://gw.example"},
  "apiKey": "sk-json-apikey-0123456789",
  "client_secret": "sk-json-secret-0123456789",
  "privateKey": "sk-json-private-0123456789",
  "headers": {"authorization": "token-json-header-0123456789"},
  "name": "ключ-visible-名字",
  "unicodeToken": "密钥密钥密钥密钥密钥密钥密钥"
})";
  const std::string masked_backup = R"(model = "gpt-5.6"
experimental_bearer_token = "sk-to••••••••6789"
api_key = 'sk-to••••••••6789'
http_headers = { Authorization = "Beare••••••••6789", x-other = "visible" }
password = """sk-to••••••••6789"""
short_token = "••••••••"
max_tokens = 4096
[env]
OPENAI_API_KEY=••••••••
export GITHUB_TOKEN="sk-en••••••••6789"
KEY=••••••••
keyboard = "visible-keyboard"
# curl -H "X-Auth: Bearer sk-co••••••••6789"
)";
  const std::string masked_current = R"({
  "env": {"ANTHROPIC_AUTH_TOKEN": "••••••••", "ANTHROPIC_BASE_URL": "https://gw.example"},
  "apiKey": "sk-js••••••••6789",
  "client_secret": "sk-js••••••••6789",
  "privateKey": "sk-js••••••••6789",
  "headers": {"authorization": "token••••••••6789"},
  "name": "ключ-visible-名字",
  "unicodeToken": "••••••••"
})";
  test::write_file(h.backup("codex", "config.toml.1.bak"), backup);
  test::write_file(h.backup("codex", "config.toml.2.bak"), std::string("token = \"\xff\xfe\"\n"));
  test::write_file(h.backup("codex", "config.toml.3.bak"), std::string(16U * 1024U * 1024U + 1U, ' '));
  test::write_file(h.backup("pi", "models.json.4.bak"), R"({"apiKey": "sk-pi-backup-0123456789"})");
  test::write_file(h.codex(), current);

  const auto got = answers(h, {compare("codex", "config.toml.1.bak"), compare("pi", "models.json.4.bak"),
                               compare("codex", "config.toml.2.bak"), compare("codex", "config.toml.3.bak"),
                               compare("codex", "config.toml.9.bak"), compare("codex", "../config.toml")});
  EXPECT_EQ(
      got.at(0),
      driver::ok(
          {{"target", h.codex()}, {"backup", masked_backup}, {"current", masked_current}, {"currentNote", nullptr}}));
  EXPECT_EQ(got.at(1), driver::ok({{"target", h.home + "/.pi/agent/models.json"},
                                   {"backup", R"({"apiKey": "••••••••"})"},
                                   {"current", nullptr},
                                   {"currentNote", nullptr}}));
  EXPECT_EQ(got.at(2), driver::error("备份不是 UTF-8 文本：config.toml.2.bak"));
  EXPECT_EQ(got.at(3), driver::error("备份超过 1 MiB，无法对比：config.toml.3.bak"));
  EXPECT_EQ(got.at(4), driver::error("备份不存在：config.toml.9.bak"));
  EXPECT_EQ(got.at(5), driver::error("备份文件名无效"));
  for (const OrderedJson& answer : got) EXPECT_EQ(answer.dump().find("012345"), std::string::npos) << answer;
}

// Secrets that stand where no member names them: an option's value in a
// command's argument list, a name and value inside one string (a query, a
// header written out, an option with "="), and words shaped like keys and
// tokens. Each line is a backup of its own, compared on its own.
TEST(BackupsConsole, MasksSecretsInListsInsideStringsAndKeyShapedWords) {
  Home h;
  const std::string dots = "••••••••";
  struct Case {
    std::string text;
    std::string masked;
  };
  const std::vector<Case> cases{
      {R"(args = ["-y", "@upstash/context7-mcp", "--api-key", "ctx7sk-0123456789abcdef"])",
       R"(args = ["-y", "@upstash/context7-mcp", "--api-key", ")" + dots + R"("])"},
      {R"({"command": ["npx", "-y", "srv", "--token",
  "tok-0123456789"], "next": "visible"})",
       R"({"command": ["npx", "-y", "srv", "--token",
  ")" + dots +
           R"("], "next": "visible"})"},
      {R"({"env": {"ANTHROPIC_CUSTOM_HEADERS": "x-api-key: gw-0123456789abcdef"}})",
       R"({"env": {"ANTHROPIC_CUSTOM_HEADERS": "x-api-key: )" + dots + R"("}})"},
      {R"(url = "https://mcp.example/mcp?exaApiKey=exa-0123456789&mode=fast")",
       R"(url = "https://mcp.example/mcp?exaApiKey=)" + dots + R"(&mode=fast")"},
      {R"(args = ["--api-key=opt-0123456789"])", R"(args = ["--api-key=)" + dots + R"("])"},
      {R"(headers = "Authorization: Bearer tok-0123456789")", R"(headers = "Authorization: Bearer )" + dots + R"(")"},
      {"# old key sk-abcdefghijklmnopqrstu", "# old key sk-ab" + dots + "rstu"},
      {R"(session = "eyJhbGciOiJIUzI1NiJ9.payload")", R"(session = "eyJhb)" + dots + R"(load")"},
      {R"({"credentials": "cred-0123456789", "passwd": "pw"})",
       R"({"credentials": ")" + dots + R"(", "passwd": ")" + dots + R"("})"},
      // Nothing here is a secret.
      {R"(args = ["--port", "8080", "task-runner", "--verbose", "sk-short"])",
       R"(args = ["--port", "8080", "task-runner", "--verbose", "sk-short"])"},
      {R"(url = "https://host.example:8443/v1?model=gpt&token_limit=4096")",
       R"(url = "https://host.example:8443/v1?model=gpt&token_limit=4096")"},
  };
  std::vector<OrderedJson> calls;
  calls.reserve(cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string name = "config.toml." + std::to_string(i + 1) + ".bak";
    test::write_file(h.backup("codex", name), cases[i].text);
    calls.push_back(compare("codex", name));
  }
  const auto got = answers(h, calls);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(got.at(i),
              driver::ok(
                  {{"target", h.codex()}, {"backup", cases[i].masked}, {"current", nullptr}, {"currentNote", nullptr}}))
        << cases[i].text;
  }
}

TEST(BackupsConsole, RevealsAnExistingBackupFolder) {
  Home h;
  test::make_dirs(h.backups + "/grok");
  test::write_file(h.backups + "/pi", "not a folder");
  auto call = [](const std::string& tool) {
    return OrderedJson{{"command", "reveal_config_backup"}, {"args", {{"toolId", tool}}}};
  };
  const driver::ConsoleRun run =
      driver::run_calls_in_process({"--record-launches", "--gateway-origin", kOrigin}, h.env(),
                                   {call("grok"),
                                    call("codex"),
                                    call("pi"),
                                    call("claude-desktop"),
                                    {{"command", "reveal_config_backup"}, {"args", OrderedJson::object()}}});
  EXPECT_EQ(run.answer(1), OrderedJson({{"id", 1}, {"ok", nullptr}}));
  EXPECT_EQ(run.answer(2), OrderedJson({{"id", 2}, {"error", "还没有备份"}}));
  EXPECT_EQ(run.answer(3), OrderedJson({{"id", 3}, {"error", "还没有备份"}}));
  EXPECT_EQ(run.answer(4), OrderedJson({{"id", 4}, {"error", "该工具尚未提供配置适配器"}}));
  EXPECT_EQ(run.answer(5), OrderedJson({{"id", 5}, {"error", "命令 reveal_config_backup 缺少参数 toolId"}}));
  EXPECT_EQ(run.launches(),
            std::vector<OrderedJson>{OrderedJson({{"kind", "reveal"}, {"target", h.backups + "/grok"}})});
}

// The expected record of one tool.
OrderedJson state(const std::string& tool, const std::string& value, const OrderedJson& fingerprint = nullptr) {
  return {{"toolId", tool}, {"state", value}, {"keyFingerprint", fingerprint}, {"changedOutside", false}};
}

// Every tool's state in catalogue order: the one `given` names, "none" for
// the others.
OrderedJson states(const std::map<std::string, OrderedJson>& given) {
  OrderedJson list = OrderedJson::array();
  for (const tools::ToolEntry* tool : tools_with_a_file()) {
    const auto found = given.find(std::string(tool->id));
    list.push_back(found != given.end() ? found->second : state(std::string(tool->id), "none"));
  }
  return list;
}

// The same state for every tool.
OrderedJson states_all(const std::string& value, const OrderedJson& fingerprint = nullptr) {
  std::map<std::string, OrderedJson> given;
  for (const tools::ToolEntry* tool : tools_with_a_file()) {
    given[std::string(tool->id)] = state(std::string(tool->id), value, fingerprint);
  }
  return states(given);
}

TEST(BackupsConsole, StatesOfFilesWrittenForThisGateway) {
  Home h;
  const std::string key = "sk-state-0123456789abcdef";
  const std::string fingerprint = "688505ee26b6e158dbec970856085496fad9dff94a99aaeefd38417965975f5f";
  std::vector<OrderedJson> writes;
  for (const tools::ToolEntry* tool : tools_with_a_file()) {
    if (!tool->supports_config) continue;  // a desktop app sharing a tool's file
    writes.push_back(
        {{"command", "configure_tool"}, {"args", {{"toolId", tool->id}, {"apiKey", key}, {"model", "m-1"}}}});
  }
  for (const OrderedJson& answer : answers(h, writes)) ASSERT_TRUE(answer.contains("ok")) << answer;
  const OrderedJson got = one(h, "get_tool_config_states");
  EXPECT_EQ(got, driver::ok(states_all("connected", fingerprint)));
  EXPECT_EQ(got.dump().find(key), std::string::npos);
}

TEST(BackupsConsole, StatesOfEachWritersFile) {
  const std::string other_fingerprint = "52b3da8adb5d786935325cfa30322c892cfda42a795c32f8f13a9fbec1320a16";
  struct Case {
    std::string name;
    std::map<std::string, std::string> files;  // below the home folder
    OrderedJson expected;
  };
  const std::vector<Case> cases{
      {"no files", {}, states({})},
      {"another origin",
       {{".codex/config.toml",
         "model_provider = \"x\"\n[model_providers.x]\nbase_url = \"https://other.example/v1\"\n"
         "experimental_bearer_token = \"sk-other-key-0123456789\"\n"},
        {".claude/settings.json", R"({"env": {"ANTHROPIC_BASE_URL": "https://gw.example.evil"}})"},
        {".grok/config.toml",
         "models = { default = \"g\" }\nmodel = { g = { base_url = \"http://gw.example/v1\", api_key = \"k\" } }\n"},
        {".config/opencode/opencode.json",
         R"({"model": "o/m", "provider": {"o": {"options": {"baseURL": "https://gw.example:8443/v1"}}}})"},
        {".pi/agent/models.json", R"({"providers": {"p": {"baseUrl": "https://elsewhere.example/v1"}}})"}},
       states({{"codex", state("codex", "other")},
               {"claude", state("claude", "other")},
               {"grok", state("grok", "other")},
               {"opencode", state("opencode", "other")},
               {"pi", state("pi", "other")},
               {"chatgpt-desktop", state("chatgpt-desktop", "other")}})},
      {"files that name no endpoint, or name this gateway another way",
       {{".codex/config.toml", "model = \"gpt-5.6\"\n"},
        {".claude/settings.json",
         R"({"env": {"ANTHROPIC_BASE_URL": "HTTPS://GW.EXAMPLE:443", "ANTHROPIC_API_KEY": "sk-other-key-0123456789"}})"},
        {".grok/config.toml", "endpoints = { models_base_url = \"https://gw.example/v1\" }\n"},
        {".config/opencode/opencode.json",
         R"({"provider": {"velmar": {"options": {"baseURL": "https://gw.example/v1"}}}})"},
        {".pi/agent/models.json",
         R"({"providers": {"mine": {"baseUrl": "https://gw.example/v1", "apiKey": "sk-other-key-0123456789"}}})"}},
       states({{"codex", state("codex", "other")},
               {"claude", state("claude", "connected", other_fingerprint)},
               {"grok", state("grok", "connected")},
               {"opencode", state("opencode", "other")},
               {"pi", state("pi", "connected", other_fingerprint)},
               {"chatgpt-desktop", state("chatgpt-desktop", "other")}})},
      {"a Codex profile that chooses another provider",
       {{".codex/config.toml",
         "model_provider = \"velmar\"\nprofile = \"work\"\n[model_providers.velmar]\n"
         "base_url = \"https://gw.example/v1\"\nexperimental_bearer_token = \"sk-other-key-0123456789\"\n"
         "[profiles.work]\nmodel_provider = \"openai\"\n"}},
       states({{"codex", state("codex", "other")}, {"chatgpt-desktop", state("chatgpt-desktop", "other")}})},
      {"a Codex profile that keeps the provider",
       {{".codex/config.toml",
         "model_provider = \"velmar\"\nprofile = \"fast\"\n[model_providers.velmar]\n"
         "base_url = \"https://gw.example/v1\"\nexperimental_bearer_token = \"sk-other-key-0123456789\"\n"
         "[profiles.fast]\nmodel = \"gpt-5.6-mini\"\n"}},
       states({{"codex", state("codex", "connected", other_fingerprint)},
               {"chatgpt-desktop", state("chatgpt-desktop", "connected", other_fingerprint)}})},
      {"broken files",
       {{".codex/config.toml", "model = [\n"},
        {".claude/settings.json", "{\"env\": {"},
        {".grok/config.toml", "\xff = 1\n"},
        {".config/opencode/opencode.json", "[]"},
        {".pi/agent/models.json", "{\"providers\": {},}"}},
       states({{"codex", state("codex", "unreadable")},
               {"claude", state("claude", "unreadable")},
               {"grok", state("grok", "unreadable")},
               {"opencode", state("opencode", "unreadable")},
               {"pi", state("pi", "unreadable")},
               {"chatgpt-desktop", state("chatgpt-desktop", "unreadable")}})},
      // Nested deeper than any reader goes: refused before anything is built
      // (a file of "[" would otherwise take gigabytes).
      {"files nested too deeply",
       {{".claude/settings.json", std::string(std::size_t{8} * 1024 * 1024, '[')},
        {".pi/agent/models.json", "{\"a\":" + std::string(1001, '[') + std::string(1001, ']') + "}"}},
       states({{"claude", state("claude", "unreadable")}, {"pi", state("pi", "unreadable")}})},
  };
  for (const Case& c : cases) {
    Home h;
    for (const auto& [relative, content] : c.files) test::write_file(h.home + "/" + relative, content);
    EXPECT_EQ(one(h, "get_tool_config_states"), driver::ok(c.expected)) << c.name;
  }

  // What is no regular file, or a link that leads nowhere, cannot be read.
  Home h;
  test::make_dirs(h.home + "/.codex");
  ASSERT_EQ(::mkfifo(h.codex().c_str(), 0600), 0);
  test::make_dirs(h.home + "/.claude/settings.json");
  test::make_dirs(h.home + "/.grok");
  ASSERT_EQ(::symlink("nowhere.toml", (h.home + "/.grok/config.toml").c_str()), 0);
  EXPECT_EQ(one(h, "get_tool_config_states"),
            driver::ok(states({{"codex", state("codex", "unreadable")},
                               {"claude", state("claude", "unreadable")},
                               {"grok", state("grok", "unreadable")},
                               {"chatgpt-desktop", state("chatgpt-desktop", "unreadable")}})));
}

TEST(BackupsConsole, RestoresABackupAndBacksUpTheCurrentFile) {
  Home h;
  const std::string old_text = "model = \"old\"\n";
  const std::string current_text = "model = \"current\"\n";
  const std::string name = "config.toml.1700000000000000000.bak";
  test::write_file(h.backup("codex", name), old_text, 0600);
  test::write_file(h.codex(), current_text, 0640);

  EXPECT_EQ(answers(h, {restore("codex", name)}).at(0), action("已恢复配置：", h.codex()));
  EXPECT_EQ(test::read_file(h.codex()), old_text);
  EXPECT_EQ(mode_of(h.codex()), 0600U);  // the owner's bits of the old file

  // The current file went to a new backup, the newest one; the restored
  // backup stays.
  const OrderedJson listed = one(h, "list_config_backups")["ok"][0]["backups"];
  ASSERT_EQ(listed.size(), 2U) << listed;
  EXPECT_EQ(listed[1].at("fileName"), name);
  const std::string made = listed[0].at("fileName");
  EXPECT_EQ(test::read_file(h.backup("codex", made)), current_text);
  EXPECT_EQ(mode_of(h.backup("codex", made)), 0600U);
  EXPECT_EQ(test::read_file(h.backup("codex", name)), old_text);
  EXPECT_EQ(names_in(h.home + "/.codex"), std::vector<std::string>{"config.toml"});
}

TEST(BackupsConsole, RefusesWhatIsNoBackupOfTheTool) {
  Home h;
  const std::string current_text = "model = \"current\"\n";
  test::write_file(h.codex(), current_text, 0600);
  test::write_file(h.home + "/secret.txt", "outside");
  test::write_file(h.backup("claude", "settings.json.1.bak"), "{}");
  test::make_dirs(h.backups + "/codex");
  ASSERT_EQ(::symlink((h.home + "/secret.txt").c_str(), h.backup("codex", "config.toml.13.bak").c_str()), 0);
  ASSERT_EQ(::mkfifo(h.backup("codex", "config.toml.14.bak").c_str(), 0600), 0);
  test::make_dirs(h.backup("codex", "config.toml.15.bak"));
  test::write_file(h.backup("codex", "config.toml.16.bak"), std::string("model = \"\xff\"\n"));
  // A planted second name of a file of the user's: its link count tells.
  ASSERT_EQ(::link((h.home + "/secret.txt").c_str(), h.backup("codex", "config.toml.17.bak").c_str()), 0);

  struct Case {
    OrderedJson call;
    std::string error;
  };
  const std::vector<Case> cases{
      {restore("codex", "../../../secret.txt"), "备份文件名无效"},
      {restore("codex", h.home + "/secret.txt"), "备份文件名无效"},
      {restore("codex", "."), "备份文件名无效"},
      {restore("codex", ".."), "备份文件名无效"},
      {restore("codex", ""), "备份文件名无效"},
      {restore("codex", "config.toml.1.bak/.."), "备份文件名无效"},
      {restore("codex", "sub/config.toml.1.bak"), "备份文件名无效"},
      {restore("codex", std::string("config.toml.1.bak\0x", 19)), "备份文件名无效"},
      {restore("codex", "config.toml.bak"), "备份文件名无效"},
      {restore("codex", "config.toml.1.bak.tmp"), "备份文件名无效"},
      // Another tool's backup, by its own name.
      {restore("codex", "settings.json.1.bak"), "备份文件名无效"},
      {restore("codex", "config.toml.12.bak"), "备份不存在：config.toml.12.bak"},
      {restore("codex", "config.toml.13.bak"), "备份不是普通文件：config.toml.13.bak"},
      {restore("codex", "config.toml.14.bak"), "备份不是普通文件：config.toml.14.bak"},
      {restore("codex", "config.toml.15.bak"), "备份不是普通文件：config.toml.15.bak"},
      // What a comparison cannot show is not put back either.
      {restore("codex", "config.toml.16.bak"), "备份不是 UTF-8 文本：config.toml.16.bak"},
      {restore("codex", "config.toml.17.bak"), "备份有多个硬链接：config.toml.17.bak"},
      {compare("codex", "config.toml.17.bak"), "备份有多个硬链接：config.toml.17.bak"},
      {restore("openclaw", "config.toml.1.bak"), "该工具尚未提供配置适配器"},
      {restore("claude-desktop", nullptr), "该工具尚未提供配置适配器"},
      {restore("nope", nullptr), "该工具尚未提供配置适配器"},
      {restore("codex", 5), "命令 restore_config_backup 的参数 fileName 无效：需要字符串"},
      {{{"command", "restore_config_backup"}, {"args", {{"toolId", "codex"}}}},
       "命令 restore_config_backup 缺少参数 fileName"},
      {{{"command", "restore_config_backup"}, {"args", {{"fileName", nullptr}}}},
       "命令 restore_config_backup 缺少参数 toolId"},
  };
  std::vector<OrderedJson> calls;
  calls.reserve(cases.size());
  for (const Case& c : cases) calls.push_back(c.call);
  const auto got = answers(h, calls);
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], driver::error(cases[i].error)) << cases[i].call;

  EXPECT_EQ(test::read_file(h.codex()), current_text);
  EXPECT_EQ(test::read_file(h.home + "/secret.txt"), "outside");
  EXPECT_EQ(names_in(h.backups + "/codex"),
            (std::vector<std::string>{"config.toml.13.bak", "config.toml.14.bak", "config.toml.15.bak",
                                      "config.toml.16.bak", "config.toml.17.bak"}));
}

// A current file that cannot be shown leaves the backup alone, with a note
// that says why (not the refusal of a write); the backup stays comparable.
TEST(BackupsConsole, ComparesTheBackupAloneWhenTheCurrentFileCannotBeShown) {
  const std::string backup = "api_key = \"alpha-secret-1\"\n";
  const std::string masked = "api_key = \"••••••••\"\n";
  struct Case {
    const char* what;
    std::function<void(const Home&)> make_current;
    std::string note;
  };
  const std::vector<Case> cases{
      {"a FIFO", [](const Home& h) { ASSERT_EQ(::mkfifo(h.codex().c_str(), 0600), 0); },
       "当前配置不是普通文件，只显示备份"},
      {"a folder", [](const Home& h) { test::make_dirs(h.codex()); }, "当前配置不是普通文件，只显示备份"},
      {"not UTF-8", [](const Home& h) { test::write_file(h.codex(), std::string("token = \"\xff\"\n")); },
       "当前配置不是 UTF-8 文本，只显示备份"},
      {"larger than a comparison takes",
       [](const Home& h) { test::write_file(h.codex(), std::string(std::size_t{1024} * 1024 + 1, '#')); },
       "当前配置超过 1 MiB，只显示备份"},
  };
  for (const Case& c : cases) {
    Home h;
    test::write_file(h.backup("codex", "config.toml.1.bak"), backup);
    test::make_dirs(h.home + "/.codex");
    c.make_current(h);
    EXPECT_EQ(one(h, "compare_config_backup", {{"toolId", "codex"}, {"fileName", "config.toml.1.bak"}}),
              driver::ok({{"target", h.codex()}, {"backup", masked}, {"current", nullptr}, {"currentNote", c.note}}))
        << c.what;
  }
}

// Texts built to make a masker slow are answered, with nothing lost.
TEST(BackupsConsole, ComparesAdversarialTextsInLinearTime) {
  Home h;
  std::vector<OrderedJson> calls;
  std::vector<std::string> texts;
  for (const std::string pattern : {"=", ":", "a=", "[", "\""}) {
    std::string text;
    while (text.size() < std::size_t{64} * 1024) text += pattern;
    const std::string name = "config.toml." + std::to_string(texts.size() + 1) + ".bak";
    test::write_file(h.backup("codex", name), text);
    texts.push_back(text);
    calls.push_back(compare("codex", name));
  }
  test::write_file(h.codex(), texts.front());
  const auto got = answers(h, calls);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_TRUE(got.at(i).contains("ok")) << got.at(i).dump().substr(0, 200);
    EXPECT_GE(got.at(i).at("ok").at("backup").get<std::string>().size(), texts[i].size()) << i;
  }
}

TEST(BackupsConsole, LeavesATargetThatIsNoRegularFile) {
  Home h;
  test::write_file(h.backup("codex", "config.toml.1.bak"), "model = \"old\"\n");
  test::make_dirs(h.home + "/.codex");
  ASSERT_EQ(::mkfifo(h.codex().c_str(), 0600), 0);
  const auto got = answers(h, {restore("codex", "config.toml.1.bak"), restore("codex", nullptr)});
  EXPECT_EQ(got.at(0), driver::error("现有配置不是普通文件，未进行覆盖"));
  EXPECT_EQ(got.at(1), driver::error("现有配置不是普通文件，未进行覆盖"));
  EXPECT_TRUE(std::filesystem::is_fifo(h.codex()));
  EXPECT_EQ(names_in(h.backups + "/codex"), std::vector<std::string>{"config.toml.1.bak"});
}

TEST(BackupsConsole, AFailedWriteLeavesTheFileAsItWas) {
  Home h;
  const std::string current_text = "model = \"current\"\n";
  const std::string big(std::size_t{64} * 1024, '#');
  test::write_file(h.backup("codex", "config.toml.1.bak"), big);
  test::write_file(h.codex(), current_text, 0600);
  // Files may grow to 16 KiB: the backup of the current file fits, the
  // restored content does not. The write fails instead of killing the
  // console (the signal is ignored, which the console inherits).
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  const auto got = answers(h, {restore("codex", "config.toml.1.bak")}, {"/usr/bin/prlimit", "--fsize=16384", "--"});
  (void)std::signal(SIGXFSZ, previous);
  EXPECT_EQ(got.at(0), driver::error("写入临时配置失败：File too large (os error 27)"));
  EXPECT_EQ(test::read_file(h.codex()), current_text);
  EXPECT_EQ(names_in(h.home + "/.codex"), std::vector<std::string>{"config.toml"});
}

TEST(BackupsConsole, UndoingAFirstWriteBacksUpAndRemovesTheFile) {
  Home h;
  const std::string pi = h.home + "/.pi/agent/models.json";
  const std::string text = R"({"providers": {}})";
  test::write_file(pi, text, 0600);
  const auto got = answers(h, {restore("pi", nullptr), restore("pi", nullptr)});
  EXPECT_EQ(got.at(0), action("已移除配置：", pi));
  EXPECT_EQ(got.at(1), driver::error("配置文件不存在，无需移除"));
  EXPECT_FALSE(test::exists(pi));
  const auto kept = names_in(h.backups + "/pi");
  ASSERT_EQ(kept.size(), 1U);
  EXPECT_EQ(test::read_file(h.backups + "/pi/" + kept[0]), text);
  EXPECT_EQ(mode_of(h.backups + "/pi/" + kept[0]), 0600U);
}

OrderedJson configure(const std::string& tool, const std::string& key) {
  return {{"command", "configure_tool"}, {"args", {{"toolId", tool}, {"apiKey", key}, {"model", "gpt-5.6"}}}};
}

OrderedJson undo(const std::string& tool, const OrderedJson& confirmed = nullptr) {
  OrderedJson args{{"toolId", tool}};
  if (!confirmed.is_null()) args["confirmedRemoval"] = confirmed;
  return {{"command", "undo_config_write"}, {"args", std::move(args)}};
}

// The console remembers each tool's last write: its undo puts back the file
// that write replaced, once.
TEST(BackupsConsole, UndoesTheLastWriteWithTheBackupItMade) {
  Home h;
  const std::string mine = "model = \"mine\"\n";
  test::write_file(h.codex(), mine, 0640);
  const auto got = answers(h, {configure("codex", "sk-first-0123456789"), configure("codex", "sk-second-0123456789"),
                               undo("codex"), undo("codex")});
  ASSERT_TRUE(got.at(0).contains("ok")) << got.at(0);
  ASSERT_TRUE(got.at(1).contains("ok")) << got.at(1);
  EXPECT_EQ(got.at(2), action("已恢复配置：", h.codex()));
  EXPECT_EQ(got.at(3), driver::error("没有可撤销的配置写入"));
  // The file before the second write, with the first key.
  const std::string now = test::read_file(h.codex());
  EXPECT_NE(now.find("sk-first-0123456789"), std::string::npos) << now;
  EXPECT_EQ(now.find("sk-second-0123456789"), std::string::npos) << now;
  // Three backups: of "mine", of the first write, and of the second before
  // the undo replaced it.
  EXPECT_EQ(names_in(h.backups + "/codex").size(), 3U);
  EXPECT_EQ(mode_of(h.codex()), 0600U);

  // A new console remembers nothing of the last one.
  EXPECT_EQ(one(h, "undo_config_write", {{"toolId", "codex"}}), driver::error("没有可撤销的配置写入"));
}

// Undoing a write that made the file asks first: the unconfirmed call fails
// with the question, the confirmed one backs the file up and removes it.
TEST(BackupsConsole, UndoingAWriteThatMadeTheFileAsksFirst) {
  Home h;
  const std::string pi = h.home + "/.pi/agent/models.json";
  const std::string question = "撤销将移除本次新建的配置文件 " + pi + "（移除前会先备份）。确定撤销？";
  const auto got = answers(
      h, {configure("pi", "sk-pi-0123456789"), undo("pi"), undo("pi", false), undo("pi", true), undo("pi", true)});
  ASSERT_TRUE(got.at(0).contains("ok")) << got.at(0);
  EXPECT_EQ(got.at(1), driver::error(question));
  EXPECT_EQ(got.at(2), driver::error(question));
  EXPECT_EQ(got.at(3), action("已移除配置：", pi));
  EXPECT_EQ(got.at(4), driver::error("没有可撤销的配置写入"));
  EXPECT_FALSE(test::exists(pi));
  const auto kept = names_in(h.backups + "/pi");
  ASSERT_EQ(kept.size(), 1U);
  EXPECT_NE(test::read_file(h.backups + "/pi/" + kept[0]).find("sk-pi-0123456789"), std::string::npos);
}

TEST(BackupsConsole, UndoChecksItsArguments) {
  Home h;
  const auto got = answers(h, {{{"command", "undo_config_write"}, {"args", OrderedJson::object()}},
                               undo("codex", "yes"),
                               undo("codex", 1),
                               {{"command", "undo_config_write"}, {"args", {{"toolId", "codex"}, {"other", 1}}}}});
  EXPECT_EQ(got.at(0), driver::error("命令 undo_config_write 缺少参数 toolId"));
  EXPECT_EQ(got.at(1), driver::error("命令 undo_config_write 的参数 confirmedRemoval 无效：需要布尔值"));
  EXPECT_EQ(got.at(2), driver::error("命令 undo_config_write 的参数 confirmedRemoval 无效：需要布尔值"));
  EXPECT_EQ(got.at(3), driver::error("没有可撤销的配置写入"));
}

}  // namespace
}  // namespace velmar::backups
