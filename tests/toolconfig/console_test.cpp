// configure_tool, its preview and the disconnect through the command console,
// as a child process with a temporary HOME.

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include "native/support/json.hpp"
#include "native/toolconfig/replace.hpp"
#include "tests/support/console_driver.hpp"
#include "tests/toolconfig/support.hpp"
#include "tests/toolconfig/writer_fixture.hpp"

namespace velmar::toolconfig {
namespace {

using testing::kKey;
using testing::read_file;
using testing::TempDir;
using testing::writer_named;

// Runs the command console as a child process with an explicit environment, gives it JSON requests
// one per line and checks its answers, the files it leaves and its diagnostics. call() builds a
// request, run_console() passes the whole input to one child, and lines_of() splits the output for
// comparison with ok_line(). Requests in one input therefore act on the same home in order, which
// the backup and disconnect tests depend on.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    // Keeps a last line that has no line feed: "a\nb" gives two entries, and so does "a\nb\n",
    // since nothing is added after a final line feed.
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

namespace driver = velmar::testing;

// The console's raw output for `input`, with exactly `env`.
driver::ChildResult run_console(const driver::ChildEnv& env, const std::string& input) {
  return driver::run_child({driver::console_path(), "--gateway-origin", testing::kOrigin, "--actor", testing::kActor},
                           env, input);
}

// dump() without an indent writes a single line and escapes a line feed inside a value, so even a
// key that ends in one stays within its own request.
std::string call(int id, const std::string& tool, const std::string& key, const std::string& model) {
  OrderedJson line;
  line["id"] = id;
  line["command"] = "configure_tool";
  line["args"] = {{"toolId", tool}, {"apiKey", key}, {"model", model}};
  return line.dump() + "\n";
}

// Written out by hand so that the order of members and the lack of spaces are checked too. The
// path is inserted as it is, so it must not contain characters that JSON escapes.
std::string ok_line(int id, const std::string& file) {
  return R"({"id":)" + std::to_string(id) + R"(,"ok":{"message":"VELMAR 配置已写入","details":null,"changedFiles":[")" +
         file + R"("]}})";
}

TEST(ConfigureConsole, WritesEachJsonToolsFileExactly) {
  TempDir dir;
  const std::string home = dir / "home";
  // Built by appending: GCC 12 at -O3 misreads `"literal" + std::string&&` as an overlapping copy.
  std::string padded_key(" ");
  // With a space in front and a line feed behind, the key must still give the same file as the
  // golden one below.
  padded_key.append(kKey).append("\n");
  std::string input = call(1, "claude", padded_key, "gpt-5.6") + call(2, "opencode", kKey, "gpt-5.6") +
                      call(3, "pi", kKey, "\u3000gpt-5.6") + call(4, "claude-desktop", kKey, "gpt-5.6") +
                      call(5, "openclaw", kKey, "gpt-5.6") + call(6, "claude", "short", "") +
                      R"({"id":7,"command":"configure_tool","args":{"toolId":"claude","model":"m"}})" + "\n";
  // XDG_DATA_HOME is not set in this environment, so the app's data belongs under .local/share in
  // the home.
  auto child = run_console({{"HOME", home}, {"PATH", "/usr/bin:/bin"}}, input);
  // A refused command is an ordinary answer: four of the seven requests are refused and the exit
  // code is still 0.
  ASSERT_EQ(child.exit_code, 0) << child.err;
  // Answers must come in the order of the requests. Request 6 has both a short key and an empty
  // model and reports the key; request 7 lacks apiKey altogether and is told so by name, which
  // differs from a malformed key.
  EXPECT_EQ(
      lines_of(child.out),
      (std::vector<std::string>{
          ok_line(1, home + "/.claude/settings.json"), ok_line(2, home + "/.config/opencode/opencode.json"),
          ok_line(3, home + "/.pi/agent/models.json"), R"({"id":4,"error":"当前平台尚未提供 Claude 桌面策略适配器"})",
          R"({"id":5,"error":"该工具尚未提供配置适配器"})", R"({"id":6,"error":"API Key 格式无效"})",
          R"({"id":7,"error":"命令 configure_tool 缺少参数 apiKey"})"}));

  // Exactly what each writer writes into an empty home.
  for (const char* name : {"claude", "opencode", "pi"}) {
    const testing::WriterUnderTest& writer = writer_named(name);
    EXPECT_EQ(read_file(home + "/" + writer.relative), writer.golden("new")) << name;
  }
  // Nothing was replaced, so nothing was backed up; the refused desktop
  // app made no folder either.
  EXPECT_FALSE(testing::exists(home + "/.local/share/VELMAR Deruzev/backups"));
  // The key never reaches the console's diagnostics.
  EXPECT_EQ(child.err.find(kKey), std::string::npos);
}

TEST(ConfigureConsole, SecondRunBacksUpUnderXdgDataHome) {
  TempDir dir;
  const std::string home = dir / "home";
  const std::string data = dir / "data";
  testing::write_file(home + "/.claude/settings.json", R"({"z": 1, "env": {"KEEP": "yes"}, "a": [1.50]})");
  const std::string before = *read_file(home + "/.claude/settings.json");
  auto child = run_console({{"HOME", home}, {"PATH", "/usr/bin:/bin"}, {"XDG_DATA_HOME", data}},
                           call(1, "claude", kKey, "unused") + call(2, "claude", kKey, "unused"));
  ASSERT_EQ(child.exit_code, 0) << child.err;
  EXPECT_EQ(lines_of(child.out), (std::vector<std::string>{ok_line(1, home + "/.claude/settings.json"),
                                                           ok_line(2, home + "/.claude/settings.json")}));
  const std::string after = R"({
  "a": [
    1.50
  ],
  "env": {
    "ANTHROPIC_AUTH_TOKEN": "sk-test-0123456789",
    "ANTHROPIC_BASE_URL": "https://gw.example",
    "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1",
    "KEEP": "yes"
  },
  "z": 1
})";
  EXPECT_EQ(read_file(home + "/.claude/settings.json"), after);
  auto backups = testing::list_dir(data + "/VELMAR Deruzev/backups/claude");
  ASSERT_EQ(backups.size(), 2U);
  // Names sort by stamp here (same length), so the first is the original.
  EXPECT_EQ(read_file(data + "/VELMAR Deruzev/backups/claude/" + backups[0]), before);
  EXPECT_EQ(read_file(data + "/VELMAR Deruzev/backups/claude/" + backups[1]), after);
  EXPECT_EQ(testing::list_dir(home + "/.claude"), std::vector<std::string>{"settings.json"});
  EXPECT_FALSE(testing::exists(home + "/.local"));
}

TEST(ConfigureConsole, WritesTheCodexAndGrokFiles) {
  TempDir dir;
  const std::string home = dir / "home";
  testing::write_file(home + "/.grok/config.toml", "# mine\n[ui]\ncompact = true\n");
  // The codex model is padded to check trimming. The third tool, chatgpt-desktop, writes the same
  // .codex/config.toml as the first.
  auto child = run_console({{"HOME", home}, {"PATH", "/usr/bin:/bin"}},
                           call(1, "codex", kKey, " gpt-5.6\n") + call(2, "grok", kKey, "grok-4.6") +
                               call(3, "chatgpt-desktop", kKey, "gpt-5.6"));
  ASSERT_EQ(child.exit_code, 0) << child.err;
  EXPECT_EQ(lines_of(child.out),
            (std::vector<std::string>{
                ok_line(1, home + "/.codex/config.toml"), ok_line(2, home + "/.grok/config.toml"),
                R"({"id":3,"ok":{"message":"VELMAR 桌面配置已写入，请完全退出并重新打开对应 APP","details":null,)"
                R"("changedFiles":[")" +
                    home + R"(/.codex/config.toml"]}})"}));
  // The file has been written twice by now, through two tool ids with equal values, and still
  // equals the result of a single first write.
  EXPECT_EQ(read_file(home + "/.codex/config.toml"), writer_named("codex").golden("new"));
  // The comment above [ui] belongs to that table; new top-level keys go
  // before it.
  EXPECT_EQ(read_file(home + "/.grok/config.toml"), R"(endpoints = { models_base_url = "https://gw.example/v1" }
auth = { preferred_method = "api_key" }
models = { default = "grok-4.6", web_search = "grok-4.6" }
model = { "grok-4.6" = { model = "grok-4.6", name = "grok-4.6 via VELMAR", base_url = "https://gw.example/v1", api_key = "sk-test-0123456789", api_backend = "responses" } }
# mine
[ui]
compact = true
)");
  // The Grok file existed (one backup); the Codex file was written twice
  // (the desktop call backed up the first result).
  EXPECT_EQ(testing::list_dir(home + "/.local/share/VELMAR Deruzev/backups/grok").size(), 1U);
  EXPECT_EQ(testing::list_dir(home + "/.local/share/VELMAR Deruzev/backups/codex").size(), 1U);
  EXPECT_EQ(child.err.find(kKey), std::string::npos);
}

// The preview answers the file and both texts with the key masked, and
// writes nothing.
TEST(ConfigureConsole, PreviewShowsTheMaskedChangeAndWritesNothing) {
  TempDir dir;
  const std::string home = dir / "home";
  const std::string file = home + "/.grok/config.toml";
  testing::write_file(file, "# mine\n[ui]\ncompact = true\n");
  OrderedJson line;
  line["id"] = 1;
  line["command"] = "preview_config_write";
  line["args"] = {{"toolId", "grok"}, {"apiKey", kKey}, {"model", "grok-4.6"}};
  auto child = run_console({{"HOME", home}, {"PATH", "/usr/bin:/bin"}}, line.dump() + "\n");
  ASSERT_EQ(child.exit_code, 0) << child.err;
  const OrderedJson answer = OrderedJson::parse(child.out);
  ASSERT_TRUE(answer.contains("ok")) << child.out;
  EXPECT_EQ(answer.at("ok").at("target"), file);
  EXPECT_EQ(answer.at("ok").at("current"), "# mine\n[ui]\ncompact = true\n");
  const std::string next = answer.at("ok").at("next");
  EXPECT_NE(next.find("models = { default = \"grok-4.6\""), std::string::npos) << next;
  EXPECT_NE(next.find("api_key = \"••••••••\""), std::string::npos) << next;
  EXPECT_EQ(child.out.find(kKey), std::string::npos);
  EXPECT_EQ(read_file(file), "# mine\n[ui]\ncompact = true\n");
  EXPECT_FALSE(std::filesystem::exists(home + "/.local/share/VELMAR Deruzev"));
}

// configure_tool's previewToken: the token of the preview the user saw lets
// the write through; once the file has changed the same token is refused and
// the file kept, and the fresh preview's token writes it.
TEST(ConfigureConsole, AWriteWithThePreviewsTokenIsMadeOnlyToTheFileShown) {
  TempDir dir;
  const std::string home = dir / "home";
  const std::string file = home + "/.grok/config.toml";
  const driver::ChildEnv env{{"HOME", home}, {"PATH", "/usr/bin:/bin"}};
  const std::vector<std::string> options{"--gateway-origin", testing::kOrigin, "--actor", testing::kActor};
  const OrderedJson request{{"toolId", "grok"}, {"apiKey", kKey}, {"model", "grok-4.6"}};
  auto preview = [&] { return driver::call_in_process(env, "preview_config_write", request, options); };
  auto configure = [&](const OrderedJson& token) {
    OrderedJson args = request;
    args["previewToken"] = token;
    return driver::call_in_process(env, "configure_tool", args, options);
  };

  testing::write_file(file, "# mine\n");
  const OrderedJson shown = preview();
  ASSERT_TRUE(shown.contains("ok")) << shown.dump();
  testing::write_file(file, "# mine, changed\n");
  EXPECT_EQ(configure(shown.at("ok").at("fileToken")), driver::error("配置文件在预览后已被修改，请查看新的更改"));
  EXPECT_EQ(read_file(file), "# mine, changed\n");
  EXPECT_FALSE(std::filesystem::exists(home + "/.local/share/VELMAR Deruzev"));

  const OrderedJson fresh = preview();
  ASSERT_TRUE(fresh.contains("ok")) << fresh.dump();
  EXPECT_NE(fresh.at("ok").at("fileToken"), shown.at("ok").at("fileToken"));
  const OrderedJson written = configure(fresh.at("ok").at("fileToken"));
  ASSERT_TRUE(written.contains("ok")) << written.dump();
  EXPECT_NE(read_file(file).value_or("").find("grok-4.6"), std::string::npos);
  // A null token is no token.
  EXPECT_TRUE(configure(nullptr).contains("ok"));
}

// Through the console: a write, then the disconnect gives the user's file
// back byte for byte (the `[model]` header the write added above the user's
// `[model."grok-3"]` goes too), and a second disconnect finds nothing of
// ours; the record the app keeps never holds the key.
TEST(ConfigureConsole, DisconnectGivesTheUsersFileBack) {
  TempDir dir;
  const std::string home = dir / "home";
  const std::string file = home + "/.grok/config.toml";
  const std::string mine =
      "# mine\n[models]\ndefault = \"grok-3\"\n\n[model.\"grok-3\"]\nmodel = \"grok-3\"\n\n[ui]\ncompact = true\n";
  testing::write_file(file, mine);
  std::string input;
  for (const OrderedJson& line : {
           OrderedJson{{"id", 1},
                       {"command", "configure_tool"},
                       {"args", {{"toolId", "grok"}, {"apiKey", kKey}, {"model", "grok-4.6"}}}},
           OrderedJson{{"id", 2}, {"command", "get_tool_config_states"}, {"args", OrderedJson::object()}},
           OrderedJson{{"id", 3}, {"command", "disconnect_tool"}, {"args", {{"toolId", "grok"}}}},
           OrderedJson{{"id", 4}, {"command", "disconnect_tool"}, {"args", {{"toolId", "grok"}}}},
       }) {
    input += line.dump() + "\n";
  }
  auto child = run_console({{"HOME", home}, {"PATH", "/usr/bin:/bin"}}, input);
  ASSERT_EQ(child.exit_code, 0) << child.err;
  std::map<int, OrderedJson> answers;
  std::istringstream lines(child.out);
  for (std::string line; std::getline(lines, line);) {
    OrderedJson answer = OrderedJson::parse(line);
    answers[answer["id"].get<int>()] = answer;
  }
  ASSERT_TRUE(answers[1].contains("ok")) << child.out;
  for (const OrderedJson& state : answers[2]["ok"]) {
    if (state.at("toolId") == "grok") {
      EXPECT_EQ(state.at("changedOutside"), false);
    }
  }
  EXPECT_EQ(answers[3], OrderedJson({{"id", 3},
                                     {"ok",
                                      {{"message", "已断开 VELMAR：" + file},
                                       {"details", nullptr},
                                       {"changedFiles", OrderedJson::array({file})}}}}));
  EXPECT_EQ(answers[4], OrderedJson({{"id", 4}, {"error", "没有本应用写入的 VELMAR 配置可断开"}}));
  EXPECT_EQ(read_file(file), mine);
  const std::string record = read_file(home + "/.local/share/VELMAR Deruzev/records/grok.json").value_or("");
  EXPECT_NE(record.find("models"), std::string::npos);
  EXPECT_EQ(record.find(kKey), std::string::npos);
  EXPECT_EQ(child.out.find(kKey), std::string::npos);
}

// `chains` arrays nested 990 deep, which the written form indents two spaces
// a level (about 2 MB each from 2 KB), and a string of `pad` bytes.
std::string nested_settings(std::size_t chains, std::size_t pad) {
  std::string text = R"({"nest": [)";
  for (std::size_t i = 0; i < chains; ++i) {
    if (i > 0) text += ',';
    text.append(990, '[').append(990, ']');
  }
  return text.append(R"(], "pad": ")").append(pad, 'x').append("\"}");
}

// The text the writer gives `content`, rendered here without a bound.
std::string rendered_without_bound(const char* writer_name, const std::string& content) {
  testing::WriterHome home;
  auto text = writer_named(writer_name)
                  .writer->render(home.context, content, kKey, testing::kModel,
                                  TextBound{std::numeric_limits<std::size_t>::max(), ""});
  EXPECT_TRUE(text) << text.error();
  return text ? *text : std::string();
}

// The most memory a process has held at once (VmHWM), in KiB.
long peak_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

// A file whose new text would pass the bound (the read limit for a write,
// the page's 1 MiB for a preview) is refused while it is rendered: the
// console answers soon with little memory, the file and the backups stay as
// they were and no temporary file is left. A text of exactly the read limit
// is written.
TEST(ConfigureConsole, ANewTextPastItsBoundIsRefusedWhileRendered) {
  const std::string exact_base = nested_settings(8, 0);
  const std::size_t exact_pad = kMaxConfigBytes - rendered_without_bound("claude", exact_base).size();
  ASSERT_LT(exact_pad, kMaxConfigBytes);
  struct Row {
    const char* name;
    const char* tool;
    const char* command;
    std::string content;
    bool written;  // else refused with `error`
    std::string error;
  };
  const std::string too_large = "写入后的配置将超过 16 MiB，未进行覆盖";
  const Row rows[] = {
      {"100 KB of nested arrays", "claude", "configure_tool", nested_settings(50, 0), false, too_large},
      {"a preview of 400 KB", "claude", "preview_config_write", nested_settings(200, 0), false,
       "配置超过 1 MiB，无法预览更改"},
      {"a text of exactly the limit", "claude", "configure_tool", nested_settings(8, exact_pad), true, ""},
      {"a text one byte over the limit", "claude", "configure_tool", nested_settings(8, exact_pad + 1), false,
       too_large},
      {"a TOML file that the edit takes over the limit", "codex", "configure_tool",
       "# " + std::string(kMaxConfigBytes - 3, 'x') + "\n", false, too_large},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const std::string home = dir / "home";
    const testing::WriterUnderTest& writer = writer_named(row.tool);
    const std::string file = home + "/" + writer.relative;
    testing::write_file(file, row.content);
    OrderedJson answer;
    long peak = 0;
    {
      driver::ConsoleProcess console({"--gateway-origin", testing::kOrigin, "--actor", testing::kActor},
                                     driver::StandardError::capture,
                                     driver::ChildEnv{{"HOME", home}, {"PATH", "/usr/bin:/bin"}});
      answer = console.call(row.command, {{"toolId", row.tool}, {"apiKey", kKey}, {"model", testing::kModel}},
                            std::chrono::seconds(120));
      peak = peak_kib(console.pid());
      EXPECT_EQ(console.finish(), 0) << console.stderr_text();
    }
    answer.erase("id");
    const std::string backups =
        home + "/.local/share/VELMAR Deruzev/backups/" + std::string(writer.writer->backup_folder);
    const std::optional<std::string> now = read_file(file);
    if (row.written) {
      EXPECT_TRUE(answer.contains("ok")) << answer.dump();
      ASSERT_TRUE(now);
      EXPECT_EQ(now->size(), kMaxConfigBytes);
      EXPECT_TRUE(*now == rendered_without_bound(row.tool, row.content));
      const auto kept = testing::list_dir(backups);
      ASSERT_EQ(kept.size(), 1U);
      EXPECT_TRUE(read_file(backups + "/" + kept[0]) == row.content);
    } else {
      EXPECT_EQ(answer, driver::error(row.error));
      EXPECT_TRUE(now == row.content);
      EXPECT_FALSE(testing::exists(home + "/.local"));
    }
    EXPECT_EQ(testing::list_dir(home + "/" + writer.folder()), std::vector<std::string>{writer.file_name()});
    // Far below what the whole text would take (hundreds of megabytes for
    // the first two rows), with room for the sanitizers.
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 300L * 1024) << "KiB at the peak";
  }
}

}  // namespace
}  // namespace velmar::toolconfig
