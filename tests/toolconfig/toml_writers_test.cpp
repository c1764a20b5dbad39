// The Codex and Grok writers against real files in a temporary home: exact
// text from nothing, edits that keep everything else, refusals that leave the
// file alone, and a check that an independent TOML reader sees the values.

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <functional>
#include <ostream>

#include "native/toolconfig/configure.hpp"
#include "native/toolconfig/writers.hpp"
#include "tests/toolconfig/support.hpp"
#include "tests/toolconfig/writer_fixture.hpp"

namespace velmar::toolconfig {
namespace {

using testing::kKey;
using testing::kModel;
using testing::list_dir;
using testing::list_tree;
using testing::read_file;
using testing::WriterUnderTest;

// The tests compare this text byte for byte, so key order, blank lines and the bare
// [model_providers] header are all part of what the writer must produce. The token is kKey and the
// model is kModel, so changing either constant means changing this text too.
const WriterUnderTest kCodex{"codex", ".codex/config.toml", "codex", &write_codex_config, R"(model = "gpt-5.6"
model_provider = "velmar"

[model_providers]

[model_providers.velmar]
name = "VELMAR"
base_url = "https://gw.example/v1"
wire_api = "responses"
requires_openai_auth = false
experimental_bearer_token = "sk-test-0123456789"
http_headers = { x-openai-actor-authorization = "test-actor" }
)"};

// Each top-level key is a one-line inline table here. The model id is quoted because it contains a
// dot: a bare gpt-5.6 would be read as key gpt-5 holding key 6. The grok_second_model row below
// also uses this text as its starting file.
const WriterUnderTest kGrok{"grok", ".grok/config.toml", "grok", &write_grok_config,
                            R"(endpoints = { models_base_url = "https://gw.example/v1" }
auth = { preferred_method = "api_key" }
models = { default = "gpt-5.6", web_search = "gpt-5.6" }
model = { "gpt-5.6" = { model = "gpt-5.6", name = "gpt-5.6 via VELMAR", base_url = "https://gw.example/v1", api_key = "sk-test-0123456789", api_backend = "responses" } }
)"};

// Reads `text` with toml++ (the reader the tools' own kind of parser would
// be); fails the test when it does not load.
::toml::table load_independently(const std::string& text) {
  try {
    return ::toml::parse(text);
  } catch (const ::toml::parse_error& e) {
    // This function returns a value, so it cannot use a fatal ASSERT. It records the failure and
    // hands back an empty table, in which the caller's lookups find nothing.
    ADD_FAILURE() << "toml++ refuses the written file: " << e.what() << "\n" << text;
    return {};
  }
}

// Runs each test below once per writer. The parameter is a pointer to kCodex or kGrok, while the
// base supplies the context, the home folder and the paths derived from the parameter.
class TomlWriter : public testing::WriterTest {};

TEST_P(TomlWriter, FromNothingCreatesTheFolderAndTheExactFile) {
  auto changed = GetParam()->write(context, kKey, kModel);
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(changed->target, target());
  EXPECT_EQ(changed->backup, std::nullopt);  // there was no file to back up
  EXPECT_EQ(read_file(target()), GetParam()->from_nothing);
  const std::string directory = GetParam()->folder();
  // Listing the whole home, not just the tool's folder, also shows that no backup folder and no
  // temporary file was left behind.
  EXPECT_EQ(list_tree(home), (std::vector<std::string>{directory, directory + "/config.toml"}));
}

// The first write finds no file and so takes no backup. The second backs up the first one's
// result, which is why two writes leave exactly one backup and its content equals the file.
TEST_P(TomlWriter, TwiceInARowGivesTheSameFileAndOneBackup) {
  ASSERT_TRUE(GetParam()->write(context, kKey, kModel));
  auto first = read_file(target());
  auto second = GetParam()->write(context, kKey, kModel);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(read_file(target()), first);
  auto kept = list_dir(backups());
  ASSERT_EQ(kept.size(), 1U);
  // The write names the backup it took.
  EXPECT_EQ(second->backup, backups() + "/" + kept[0]);
  // Only the two ends of the backup's name are fixed here; the part between them is left open.
  EXPECT_TRUE(kept[0].starts_with("config.toml.")) << kept[0];
  EXPECT_TRUE(kept[0].ends_with(".bak")) << kept[0];
  EXPECT_EQ(read_file(backups() + "/" + kept[0]), first);
  EXPECT_EQ(list_dir(folder_of(*GetParam())), std::vector<std::string>{"config.toml"});
}

// The context loses its home while the fixture's path string stays, so the last check can still
// look at the folder. It must not exist afterwards: the writer has to fail before it creates
// anything.
TEST_P(TomlWriter, WithoutAHomeNothingIsWritten) {
  context.home.reset();
  auto changed = GetParam()->write(context, kKey, kModel);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), "无法确定用户目录");
  EXPECT_FALSE(testing::exists(home));
}

TEST_P(TomlWriter, ContentThatIsNotTomlIsRefusedWithTheParsersText) {
  struct Unreadable {
    std::string content;
    std::string text;
  };
  // The first three rows reach the parser, and their text carries its position: "model = " is
  // eight characters long, so the missing value is reported at column 9. In the last row the byte
  // e9 followed by a quote is not valid UTF-8, so it is refused while reading, with a different
  // prefix.
  const Unreadable cases[] = {
      {"model = ",
       "现有 TOML 配置无法解析，未进行覆盖：line 1, column 9: unexpected end of document, expected a value"},
      {"[a]\nx = 1\n[a]\n", "现有 TOML 配置无法解析，未进行覆盖：line 3, column 1: table is defined more than once"},
      {"model = \"gpt\"\nmodel = \"again\"\n",
       "现有 TOML 配置无法解析，未进行覆盖：line 2, column 1: key is defined more than once"},
      {"name = \"caf\xe9\"\n", "读取配置失败：stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    testing::write_file(target(), c.content);
    auto changed = GetParam()->write(context, kKey, kModel);
    ASSERT_FALSE(changed) << c.content;
    EXPECT_EQ(changed.error(), c.text);
    EXPECT_EQ(read_file(target()), c.content);
    // The backup folder lies below .local when XDG_DATA_HOME is not set. Its absence after each
    // case shows that the refusal came before any backup was taken.
    EXPECT_FALSE(testing::exists(home + "/.local"));
  }
}

TEST_P(TomlWriter, AFolderInPlaceOfTheFileIsRefused) {
  // Writing a file below the target path creates the target itself as a folder.
  testing::write_file(target() + "/inside", "x");
  auto changed = GetParam()->write(context, kKey, kModel);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), "现有配置不是普通文件，未进行覆盖");
  EXPECT_FALSE(testing::exists(home + "/.local"));
}

// The byte ff cannot occur in UTF-8, so the key cannot become a TOML string. The existing file is
// readable here, so the failure comes from building the new text, and it must come before the
// backup and the write.
TEST_P(TomlWriter, AKeyTheEditorCannotWriteLeavesTheFileAlone) {
  testing::write_file(target(), "# mine\n");
  auto changed = GetParam()->write(context, "bad-\xff-key-bytes", kModel);
  ASSERT_FALSE(changed);
  // Only the prefix is compared, since the rest is the editor's own text. The choice compares
  // addresses, so the suite has to be instantiated with pointers to these very constants.
  EXPECT_TRUE(changed.error().starts_with(GetParam() == &kCodex ? "生成 Codex 配置失败：" : "生成 Grok 配置失败："))
      << changed.error();
  EXPECT_EQ(read_file(target()), "# mine\n");
  EXPECT_FALSE(testing::exists(home + "/.local"));
}

// GoogleTest accepts only letters, digits and underscores in a generated name and needs each to be
// unique, so a writer's name must keep to that.
INSTANTIATE_TEST_SUITE_P(Tools, TomlWriter, ::testing::Values(&kCodex, &kGrok),
                         [](const auto& case_info) { return std::string(case_info.param->name); });

// One refusal: the content the writer must leave alone and the text it gives.
struct TomlRefusal {
  const WriterUnderTest* writer;
  const char* content;
  const char* text;
};

// GoogleTest finds this function by argument lookup and uses it to show the row when a test fails;
// without it the struct would be printed as raw bytes.
void PrintTo(const TomlRefusal& refusal, std::ostream* out) { *out << refusal.writer->name << ": " << refusal.text; }

// The parameter is a whole row instead of a writer, so the test works out its paths from the row's
// writer. WriterHome supplies the context and the home folder.
class TomlWriterRefusal : public ::testing::TestWithParam<TomlRefusal>, protected testing::WriterHome {};

TEST_P(TomlWriterRefusal, FileUntouchedAndNoBackupFolder) {
  const std::string folder = folder_of(*GetParam().writer);
  testing::write_file(folder + "/config.toml", GetParam().content);
  auto changed = GetParam().writer->write(context, kKey, kModel);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), GetParam().text);
  EXPECT_EQ(read_file(folder + "/config.toml"), GetParam().content);
  EXPECT_FALSE(testing::exists(home + "/.local"));
  // Nothing but the configuration may remain, so a temporary file left next to it by a refused
  // write would fail here.
  EXPECT_EQ(list_dir(folder), std::vector<std::string>{"config.toml"});
}

// Shared by several rows below and by the desktop test at the end, which expects the same text
// through configure_tool.
constexpr const char* kProvidersNotTable = "model_providers 不是 TOML 表，未进行覆盖";
constexpr const char* kProviderNotTable = "VELMAR provider 不是 TOML 表，未进行覆盖";
// Covers both http_headers and env_http_headers; the text does not say which of them was wrong.
constexpr const char* kHeadersNotTable = "provider 请求头不是 TOML 表，未进行覆盖";

// The rows walk inwards from the outer container to the entry the writer would fill. An array of
// tables counts as not a table, even though its header resembles one. A string under model is
// normal for Codex but refused for Grok, where model has to be a table of entries.
INSTANTIATE_TEST_SUITE_P(
    Containers, TomlWriterRefusal,
    ::testing::Values(
        TomlRefusal{&kCodex, "model_providers = \"x\"\n", kProvidersNotTable},
        TomlRefusal{&kCodex, "model_providers = [1, 2]\n", kProvidersNotTable},
        TomlRefusal{&kCodex, "[[model_providers]]\nname = \"a\"\n", kProvidersNotTable},
        TomlRefusal{&kCodex, "[model_providers]\nvelmar = 1\n", kProviderNotTable},
        TomlRefusal{&kCodex, "model_providers = { velmar = \"v\" }\n", kProviderNotTable},
        TomlRefusal{&kCodex, "[[model_providers.velmar]]\n", kProviderNotTable},
        TomlRefusal{&kCodex, "[model_providers.velmar]\nhttp_headers = \"h\"\n", kHeadersNotTable},
        TomlRefusal{&kCodex, "[model_providers.velmar]\nenv_http_headers = [\"A\"]\n", kHeadersNotTable},
        TomlRefusal{&kGrok, "endpoints = \"https://elsewhere\"\n", "Grok 配置中的 endpoints 不是 TOML 表，未进行覆盖"},
        TomlRefusal{&kGrok, "auth = 1\n", "Grok 配置中的 auth 不是 TOML 表，未进行覆盖"},
        TomlRefusal{&kGrok, "models = [\"a\"]\n", "Grok 配置中的 models 不是 TOML 表，未进行覆盖"},
        TomlRefusal{&kGrok, "model = \"grok-4\"\n", "Grok 配置中的 model 不是 TOML 表，未进行覆盖"},
        TomlRefusal{&kGrok, "[[model]]\nname = \"a\"\n", "Grok 配置中的 model 不是 TOML 表，未进行覆盖"},
        TomlRefusal{&kGrok, "[model]\n\"gpt-5.6\" = \"s\"\n", "Grok 目标模型配置不是 TOML 表，未进行覆盖"},
        TomlRefusal{&kGrok, "model = { \"gpt-5.6\" = [] }\n", "Grok 目标模型配置不是 TOML 表，未进行覆盖"},
        // A dotted-key `model` table holding the entry as a value.
        TomlRefusal{&kGrok, "model.\"gpt-5.6\" = true\n", "Grok 目标模型配置不是 TOML 表，未进行覆盖"}),
    [](const auto& case_info) {
      // Many rows share a writer, so the index keeps the names unique: the eight Codex rows become
      // codex_0 to codex_7 and the Grok rows start at grok_8. A row inserted in the middle renames
      // those after it.
      return std::string(case_info.param.writer->name) + "_" + std::to_string(case_info.index);
    });

// An existing file: only the listed keys change, everything else keeps its
// text; the old file is the one backup.
struct TomlEdit {
  // Becomes the test's name as well as its printed form, so it must be unique and made of letters,
  // digits and underscores.
  const char* label;
  const WriterUnderTest* writer;
  const char* model;
  // Serves twice: as the file the writer starts from and as the exact content expected in the
  // backup.
  std::string before;
  std::string after;
};

void PrintTo(const TomlEdit& edit, std::ostream* out) { *out << edit.label; }

class TomlWriterEdit : public ::testing::TestWithParam<TomlEdit>, protected testing::WriterHome {};

TEST_P(TomlWriterEdit, KeepsEverythingElse) {
  const std::string target = file_of(*GetParam().writer);
  testing::write_file(target, GetParam().before);
  auto changed = GetParam().writer->write(context, kKey, GetParam().model);
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(read_file(target), GetParam().after);
  const std::string backups = backups_of(*GetParam().writer);
  // Fatal on purpose, because the next line takes the first element of the listing.
  ASSERT_EQ(list_dir(backups).size(), 1U);
  EXPECT_EQ(read_file(backups + "/" + list_dir(backups)[0]), GetParam().before);
  // The returned table is not needed; a file that toml++ refuses fails the test inside the call.
  load_independently(*read_file(target));
}

// Puts a carriage return before each newline, so "a\nb\n" becomes "a\r\nb\r\n". The input must use
// plain newlines, since an existing pair would get a second carriage return.
std::string crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Mixes what must change with what must survive: a comment behind a changed value, a second
// provider, a profile with its own model, and a velmar table that already holds other credentials
// next to unrelated settings.
const std::string kRichCodexBefore = R"(# My Codex settings
model = "o3"  # the default
model_provider = "openai"
approval_policy = "on-request"

[model_providers.openai]
name = "OpenAI"
base_url = "https://api.openai.example/v1"

# The gateway
[model_providers.velmar]
name = "old name"
env_key = "VELMAR_KEY"
auth = { command = "print-token" }
stream_max_retries = 3
http_headers = { "Authorization" = "Bearer old", "X-Trace" = "1" }

[model_providers.velmar.env_http_headers]
authorization = "VELMAR_TOKEN"

[profiles.fast]
model = "o4-mini"
model_provider = "openai"

# trailing comment
)";

// Keys already present change in place, and missing ones are added at the end of their table. From
// the velmar table env_key, auth and the authorization headers disappear, in either spelling of
// the latter, leaving the bearer token as the credential. X-Trace and stream_max_retries stay, and
// so does the header of env_http_headers, although that table is now empty. The model in
// profiles.fast is not touched.
const std::string kRichCodexAfter = R"(# My Codex settings
model = "gpt-5.6"  # the default
model_provider = "velmar"
approval_policy = "on-request"

[model_providers.openai]
name = "OpenAI"
base_url = "https://api.openai.example/v1"

# The gateway
[model_providers.velmar]
name = "VELMAR"
stream_max_retries = 3
http_headers = { "X-Trace" = "1", x-openai-actor-authorization = "test-actor" }
base_url = "https://gw.example/v1"
wire_api = "responses"
requires_openai_auth = false
experimental_bearer_token = "sk-test-0123456789"

[model_providers.velmar.env_http_headers]

[profiles.fast]
model = "o4-mini"
model_provider = "openai"

# trailing comment
)";

// Here default holds a table where the writer puts a string, and model exists only through the
// header of its grok-4.6 entry, with no [model] header of its own.
const std::string kRichGrokBefore = R"(# Grok
theme = "dark"

[models]
# chosen by hand
default = { name = "old" }
fallback = "grok-3"

[model."grok-4.6"]
model = "grok-4.6"
api_key = "other-key"

[ui]
compact = true
)";

// The new endpoints and auth keys stand before the first header, because placed after [ui] they
// would belong to that table. A [model] header is added ahead of the existing entry to hold the
// new one, and the other model keeps its own key.
const std::string kRichGrokAfter = R"(# Grok
theme = "dark"
endpoints = { models_base_url = "https://gw.example/v1" }
auth = { preferred_method = "api_key" }

[models]
# chosen by hand
default = "gpt-5.6"
fallback = "grok-3"
web_search = "gpt-5.6"

[model]
"gpt-5.6" = { model = "gpt-5.6", name = "gpt-5.6 via VELMAR", base_url = "https://gw.example/v1", api_key = "sk-test-0123456789", api_backend = "responses" }

[model."grok-4.6"]
model = "grok-4.6"
api_key = "other-key"

[ui]
compact = true
)";

// The CRLF rows expect added lines to end in CRLF too. With codex_implicit_parent the new section
// follows the last provider and no parent header is added. With codex_inline_providers the entry
// goes inside the braces, since TOML does not let an inline table be extended from outside. The
// grok_second_model row keeps the earlier entry and moves only the defaults to the new model.
INSTANTIATE_TEST_SUITE_P(
    Files, TomlWriterEdit,
    ::testing::Values(
        TomlEdit{"codex_rich", &kCodex, kModel, kRichCodexBefore, kRichCodexAfter},
        TomlEdit{"codex_rich_crlf", &kCodex, kModel, crlf(kRichCodexBefore), crlf(kRichCodexAfter)},
        TomlEdit{"codex_implicit_parent", &kCodex, kModel,
                 "model = \"o3\"\n\n[model_providers.other]\nname = \"Other\"\n\n[profiles.a]\nmodel = \"x\"\n",
                 "model = \"gpt-5.6\"\nmodel_provider = \"velmar\"\n\n[model_providers.other]\nname = "
                 "\"Other\"\n\n[model_providers.velmar]\nname = \"VELMAR\"\nbase_url = \"https://gw.example/v1\"\n"
                 "wire_api = \"responses\"\nrequires_openai_auth = false\nexperimental_bearer_token = "
                 "\"sk-test-0123456789\"\nhttp_headers = { x-openai-actor-authorization = \"test-actor\" }\n\n"
                 "[profiles.a]\nmodel = \"x\"\n"},
        TomlEdit{"codex_inline_providers", &kCodex, kModel, "model_providers = { other = { name = \"O\" } }\n",
                 "model_providers = { other = { name = \"O\" }, velmar = { name = \"VELMAR\", base_url = "
                 "\"https://gw.example/v1\", wire_api = \"responses\", requires_openai_auth = false, "
                 "experimental_bearer_token = \"sk-test-0123456789\", http_headers = { "
                 "x-openai-actor-authorization = \"test-actor\" } } }\nmodel = \"gpt-5.6\"\nmodel_provider = "
                 "\"velmar\"\n"},
        TomlEdit{"grok_rich", &kGrok, kModel, kRichGrokBefore, kRichGrokAfter},
        TomlEdit{"grok_rich_crlf", &kGrok, kModel, crlf(kRichGrokBefore), crlf(kRichGrokAfter)},
        TomlEdit{"grok_dotted_model_id", &kGrok, "grok-4.6", "[model.other]\nmodel = \"other\"\n",
                 R"(endpoints = { models_base_url = "https://gw.example/v1" }
auth = { preferred_method = "api_key" }
models = { default = "grok-4.6", web_search = "grok-4.6" }

[model]
"grok-4.6" = { model = "grok-4.6", name = "grok-4.6 via VELMAR", base_url = "https://gw.example/v1", api_key = "sk-test-0123456789", api_backend = "responses" }

[model.other]
model = "other"
)"},
        TomlEdit{"grok_second_model", &kGrok, "grok-4.6", kGrok.from_nothing,
                 R"(endpoints = { models_base_url = "https://gw.example/v1" }
auth = { preferred_method = "api_key" }
models = { default = "grok-4.6", web_search = "grok-4.6" }
model = { "gpt-5.6" = { model = "gpt-5.6", name = "gpt-5.6 via VELMAR", base_url = "https://gw.example/v1", api_key = "sk-test-0123456789", api_backend = "responses" }, "grok-4.6" = { model = "grok-4.6", name = "grok-4.6 via VELMAR", base_url = "https://gw.example/v1", api_key = "sk-test-0123456789", api_backend = "responses" } }
)"}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// What the tools themselves will read: toml++ sees the values at their paths,
// a dotted model id as one key.
class TomlWriterIndependentReader : public ::testing::Test, protected testing::WriterHome {};

TEST_F(TomlWriterIndependentReader, SeesTheWrittenValues) {
  ASSERT_TRUE(kCodex.write(context, kKey, "gpt-5.6"));
  ASSERT_TRUE(kGrok.write(context, kKey, "grok-4.6"));
  // A second model written to the same file shows that entries add up while the defaults follow
  // the latest write.
  ASSERT_TRUE(kGrok.write(context, kKey, "grok-4"));

  const auto codex = load_independently(*read_file(home + "/.codex/config.toml"));
  EXPECT_EQ(codex["model"].value<std::string>(), "gpt-5.6");
  EXPECT_EQ(codex["model_provider"].value<std::string>(), "velmar");
  // This is a view into the parsed table, not a copy, so it is valid only while codex lives.
  const auto velmar = codex["model_providers"]["velmar"];
  EXPECT_EQ(velmar["name"].value<std::string>(), "VELMAR");
  EXPECT_EQ(velmar["base_url"].value<std::string>(), "https://gw.example/v1");
  EXPECT_EQ(velmar["wire_api"].value<std::string>(), "responses");
  // A missing key gives an empty optional, which does not equal false, so this also checks that
  // the key was written.
  EXPECT_EQ(velmar["requires_openai_auth"].value<bool>(), false);
  EXPECT_EQ(velmar["experimental_bearer_token"].value<std::string>(), kKey);
  EXPECT_EQ(velmar["http_headers"]["x-openai-actor-authorization"].value<std::string>(), "test-actor");

  const auto grok = load_independently(*read_file(home + "/.grok/config.toml"));
  EXPECT_EQ(grok["endpoints"]["models_base_url"].value<std::string>(), "https://gw.example/v1");
  EXPECT_EQ(grok["auth"]["preferred_method"].value<std::string>(), "api_key");
  EXPECT_EQ(grok["models"]["default"].value<std::string>(), "grok-4");
  EXPECT_EQ(grok["models"]["web_search"].value<std::string>(), "grok-4");
  ASSERT_TRUE(grok["model"].as_table());
  // Unquoted, grok-4.6 would be read as key 6 inside grok-4, and both writes would share one
  // entry. Two entries show that the dotted id stayed one key.
  EXPECT_EQ(grok["model"].as_table()->size(), 2U);
  for (const char* id : {"grok-4.6", "grok-4"}) {
    // The subscript takes the whole id as one key and does not split it at the dot.
    const auto entry = grok["model"][id];
    EXPECT_EQ(entry["model"].value<std::string>(), id);
    EXPECT_EQ(entry["name"].value<std::string>(), std::string(id) + " via VELMAR");
    EXPECT_EQ(entry["base_url"].value<std::string>(), "https://gw.example/v1");
    EXPECT_EQ(entry["api_key"].value<std::string>(), kKey);
    EXPECT_EQ(entry["api_backend"].value<std::string>(), "responses");
  }
}

// The ChatGPT desktop application is configured through the Codex file; only
// the message differs.
class ConfigureDesktop : public ::testing::Test, protected testing::WriterHome {};

TEST_F(ConfigureDesktop, ChatGptWritesTheCodexFileWithTheDesktopMessage) {
  ConfigWriteLock lock;
  const std::string target = file_of(kCodex);

  auto codex = configure_tool(context, lock, "codex", kKey, kModel);
  ASSERT_TRUE(codex) << codex.error();
  EXPECT_EQ(codex->message, "VELMAR 配置已写入");
  EXPECT_EQ(codex->changed_files, std::vector<std::string>{target});
  // Kept so that the desktop call can be compared with what the codex call left on disk.
  const auto written_for_codex = read_file(target);

  auto desktop = configure_tool(context, lock, "chatgpt-desktop", kKey, kModel);
  ASSERT_TRUE(desktop) << desktop.error();
  EXPECT_EQ(desktop->message, "VELMAR 桌面配置已写入，请完全退出并重新打开对应 APP");
  // The request to quit and reopen the application is part of the message itself, so details stays
  // empty.
  EXPECT_FALSE(desktop->details.has_value());
  EXPECT_EQ(desktop->changed_files, std::vector<std::string>{target});
  EXPECT_EQ(read_file(target), written_for_codex);
  EXPECT_EQ(read_file(target), kCodex.from_nothing);

  // The second call backed up the first call's result.
  const std::string backups = backups_of(kCodex);
  // The first call found no file, so only the second one added a backup.
  ASSERT_EQ(list_dir(backups).size(), 1U);
  EXPECT_EQ(read_file(backups + "/" + list_dir(backups)[0]), written_for_codex);

  // A refusal of the Codex writer reaches the desktop id unchanged.
  testing::write_file(target, "model_providers = 5\n");
  auto refused = configure_tool(context, lock, "chatgpt-desktop", kKey, kModel);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kProvidersNotTable);
  // Still the one backup from before: the refused call added none.
  EXPECT_EQ(list_dir(backups).size(), 1U);
}

}  // namespace
}  // namespace velmar::toolconfig
