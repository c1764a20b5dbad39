// The rules of the TOML writers (Codex, also for the ChatGPT desktop
// application, and Grok) in a home on the in-memory disk: the parser's
// texts for what is not TOML, refusals of tables in the way, edits that keep
// everything else (line endings included), and the values an independent
// TOML reader sees. What every writer must do is in
// writers_test.cpp.

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <ostream>

#include "native/toolconfig/configure.hpp"
#include "tests/toolconfig/support.hpp"
#include "tests/toolconfig/writer_fixture.hpp"

namespace velmar::toolconfig {
namespace {

using testing::kKey;
using testing::kModel;
using testing::writer_named;
using testing::WriterUnderTest;

const WriterUnderTest& codex_writer() { return writer_named("codex"); }
const WriterUnderTest& grok_writer() { return writer_named("grok"); }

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

TEST_P(TomlWriter, ContentThatIsNotTomlIsRefusedWithTheParsersText) {
  struct Unreadable {
    std::string content;
    std::string text;
  };
  const Unreadable cases[] = {
      {"model = ",
       "现有 TOML 配置无法解析，未进行覆盖：line 1, column 9: unexpected end of document, expected a value"},
      {"[a]\nx = 1\n[a]\n", "现有 TOML 配置无法解析，未进行覆盖：line 3, column 1: table is defined more than once"},
      {"model = \"gpt\"\nmodel = \"again\"\n",
       "现有 TOML 配置无法解析，未进行覆盖：line 2, column 1: key is defined more than once"},
      {"name = \"caf\xe9\"\n", "读取配置失败：stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    write(target(), c.content);
    auto changed = GetParam().write(context, kKey, kModel);
    ASSERT_FALSE(changed) << c.content;
    EXPECT_EQ(changed.error(), c.text);
    EXPECT_EQ(read(target()), c.content);
    EXPECT_FALSE(exists(home + "/.local"));
  }
}

std::vector<WriterUnderTest> toml_writers() {
  std::vector<WriterUnderTest> found;
  for (const WriterUnderTest& writer : testing::writers_under_test()) {
    if (writer.writer->format == TextFormat::toml) found.push_back(writer);
  }
  return found;
}

INSTANTIATE_TEST_SUITE_P(Tools, TomlWriter, ::testing::ValuesIn(toml_writers()), testing::writer_test_name);

// One refusal: the content the writer must leave alone and the text it gives.
struct TomlRefusal {
  const char* writer;
  const char* content;
  const char* text;
};

void PrintTo(const TomlRefusal& refusal, std::ostream* out) { *out << refusal.writer << ": " << refusal.text; }

// The parameter is a whole row instead of a writer, so the test works out its paths from the row's
// writer. WriterHome supplies the context and the home folder.
class TomlWriterRefusal : public ::testing::TestWithParam<TomlRefusal>, protected testing::WriterHome {};

TEST_P(TomlWriterRefusal, FileUntouchedAndNoBackupFolder) {
  const WriterUnderTest& writer = writer_named(GetParam().writer);
  const std::string folder = folder_of(writer);
  write(folder + "/config.toml", GetParam().content);
  auto changed = writer.write(context, kKey, kModel);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), GetParam().text);
  EXPECT_EQ(read(folder + "/config.toml"), GetParam().content);
  EXPECT_FALSE(exists(home + "/.local"));
  EXPECT_EQ(names(folder), std::vector<std::string>{"config.toml"});
}

// Shared by several rows below and by the desktop test at the end, which expects the same text
// through configure_tool.
constexpr const char* kProvidersNotTable = "model_providers 不是 TOML 表，未进行覆盖";
constexpr const char* kProviderNotTable = "VELMAR provider 不是 TOML 表，未进行覆盖";
// Covers both http_headers and env_http_headers; the text does not say which of them was wrong.
constexpr const char* kHeadersNotTable = "provider 请求头不是 TOML 表，未进行覆盖";

INSTANTIATE_TEST_SUITE_P(
    Containers, TomlWriterRefusal,
    ::testing::Values(
        TomlRefusal{"codex", "model_providers = \"x\"\n", kProvidersNotTable},
        TomlRefusal{"codex", "model_providers = [1, 2]\n", kProvidersNotTable},
        TomlRefusal{"codex", "[[model_providers]]\nname = \"a\"\n", kProvidersNotTable},
        TomlRefusal{"codex", "[model_providers]\nvelmar = 1\n", kProviderNotTable},
        TomlRefusal{"codex", "model_providers = { velmar = \"v\" }\n", kProviderNotTable},
        TomlRefusal{"codex", "[[model_providers.velmar]]\n", kProviderNotTable},
        TomlRefusal{"codex", "[model_providers.velmar]\nhttp_headers = \"h\"\n", kHeadersNotTable},
        TomlRefusal{"codex", "[model_providers.velmar]\nenv_http_headers = [\"A\"]\n", kHeadersNotTable},
        TomlRefusal{"grok", "endpoints = \"https://elsewhere\"\n", "Grok 配置中的 endpoints 不是 TOML 表，未进行覆盖"},
        TomlRefusal{"grok", "auth = 1\n", "Grok 配置中的 auth 不是 TOML 表，未进行覆盖"},
        TomlRefusal{"grok", "models = [\"a\"]\n", "Grok 配置中的 models 不是 TOML 表，未进行覆盖"},
        TomlRefusal{"grok", "model = \"grok-4\"\n", "Grok 配置中的 model 不是 TOML 表，未进行覆盖"},
        TomlRefusal{"grok", "[[model]]\nname = \"a\"\n", "Grok 配置中的 model 不是 TOML 表，未进行覆盖"},
        TomlRefusal{"grok", "[model]\n\"gpt-5.6\" = \"s\"\n", "Grok 目标模型配置不是 TOML 表，未进行覆盖"},
        TomlRefusal{"grok", "model = { \"gpt-5.6\" = [] }\n", "Grok 目标模型配置不是 TOML 表，未进行覆盖"},
        // A dotted-key `model` table holding the entry as a value.
        TomlRefusal{"grok", "model.\"gpt-5.6\" = true\n", "Grok 目标模型配置不是 TOML 表，未进行覆盖"}),
    [](const auto& case_info) { return std::string(case_info.param.writer) + "_" + std::to_string(case_info.index); });

// An existing file: only the listed keys change, everything else keeps its
// text; the old file is the one backup.
struct TomlEdit {
  const char* label;
  const char* writer;
  const char* model;
  // Serves twice: as the file the writer starts from and as the exact content expected in the
  // backup.
  std::string before;
  std::string after;
};

void PrintTo(const TomlEdit& edit, std::ostream* out) { *out << edit.label; }

class TomlWriterEdit : public ::testing::TestWithParam<TomlEdit>, protected testing::WriterHome {};

TEST_P(TomlWriterEdit, KeepsEverythingElse) {
  const WriterUnderTest& writer = writer_named(GetParam().writer);
  const std::string target = file_of(writer);
  write(target, GetParam().before);
  auto changed = writer.write(context, kKey, GetParam().model);
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(read(target), GetParam().after);
  const std::string backups = backups_of(writer);
  ASSERT_EQ(names(backups).size(), 1U);
  EXPECT_EQ(read(backups + "/" + names(backups)[0]), GetParam().before);
  load_independently(*read(target));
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

INSTANTIATE_TEST_SUITE_P(
    Files, TomlWriterEdit,
    ::testing::Values(
        // The rich files keep their CRLF line endings (the plain ones are in
        // the writers' golden files).
        TomlEdit{"codex_rich_crlf", "codex", kModel, crlf(codex_writer().golden("rich.before")),
                 crlf(codex_writer().golden("rich.after"))},
        TomlEdit{"codex_implicit_parent", "codex", kModel,
                 "model = \"o3\"\n\n[model_providers.other]\nname = \"Other\"\n\n[profiles.a]\nmodel = \"x\"\n",
                 "model = \"gpt-5.6\"\nmodel_provider = \"velmar\"\n\n[model_providers.other]\nname = "
                 "\"Other\"\n\n[model_providers.velmar]\nname = \"VELMAR\"\nbase_url = \"https://gw.example/v1\"\n"
                 "wire_api = \"responses\"\nrequires_openai_auth = false\nexperimental_bearer_token = "
                 "\"sk-test-0123456789\"\nhttp_headers = { x-openai-actor-authorization = \"test-actor\" }\n\n"
                 "[profiles.a]\nmodel = \"x\"\n"},
        TomlEdit{"codex_inline_providers", "codex", kModel, "model_providers = { other = { name = \"O\" } }\n",
                 "model_providers = { other = { name = \"O\" }, velmar = { name = \"VELMAR\", base_url = "
                 "\"https://gw.example/v1\", wire_api = \"responses\", requires_openai_auth = false, "
                 "experimental_bearer_token = \"sk-test-0123456789\", http_headers = { "
                 "x-openai-actor-authorization = \"test-actor\" } } }\nmodel = \"gpt-5.6\"\nmodel_provider = "
                 "\"velmar\"\n"},
        TomlEdit{"grok_rich_crlf", "grok", kModel, crlf(grok_writer().golden("rich.before")),
                 crlf(grok_writer().golden("rich.after"))},
        TomlEdit{"grok_dotted_model_id", "grok", "grok-4.6", "[model.other]\nmodel = \"other\"\n",
                 R"(endpoints = { models_base_url = "https://gw.example/v1" }
auth = { preferred_method = "api_key" }
models = { default = "grok-4.6", web_search = "grok-4.6" }

[model]
"grok-4.6" = { model = "grok-4.6", name = "grok-4.6 via VELMAR", base_url = "https://gw.example/v1", api_key = "sk-test-0123456789", api_backend = "responses" }

[model.other]
model = "other"
)"},
        TomlEdit{"grok_second_model", "grok", "grok-4.6", grok_writer().golden("new"),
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
  ASSERT_TRUE(codex_writer().write(context, kKey, "gpt-5.6"));
  ASSERT_TRUE(grok_writer().write(context, kKey, "grok-4.6"));
  ASSERT_TRUE(grok_writer().write(context, kKey, "grok-4"));

  const auto codex = load_independently(*read(home + "/.codex/config.toml"));
  EXPECT_EQ(codex["model"].value<std::string>(), "gpt-5.6");
  EXPECT_EQ(codex["model_provider"].value<std::string>(), "velmar");
  const auto velmar = codex["model_providers"]["velmar"];
  EXPECT_EQ(velmar["name"].value<std::string>(), "VELMAR");
  EXPECT_EQ(velmar["base_url"].value<std::string>(), "https://gw.example/v1");
  EXPECT_EQ(velmar["wire_api"].value<std::string>(), "responses");
  EXPECT_EQ(velmar["requires_openai_auth"].value<bool>(), false);
  EXPECT_EQ(velmar["experimental_bearer_token"].value<std::string>(), kKey);
  EXPECT_EQ(velmar["http_headers"]["x-openai-actor-authorization"].value<std::string>(), "test-actor");

  const auto grok = load_independently(*read(home + "/.grok/config.toml"));
  EXPECT_EQ(grok["endpoints"]["models_base_url"].value<std::string>(), "https://gw.example/v1");
  EXPECT_EQ(grok["auth"]["preferred_method"].value<std::string>(), "api_key");
  EXPECT_EQ(grok["models"]["default"].value<std::string>(), "grok-4");
  EXPECT_EQ(grok["models"]["web_search"].value<std::string>(), "grok-4");
  ASSERT_TRUE(grok["model"].as_table());
  EXPECT_EQ(grok["model"].as_table()->size(), 2U);
  for (const char* id : {"grok-4.6", "grok-4"}) {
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
  const std::string target = file_of(codex_writer());

  auto codex = configure_tool(context, lock, "codex", kKey, kModel);
  ASSERT_TRUE(codex) << codex.error();
  EXPECT_EQ(codex->message, "VELMAR 配置已写入");
  EXPECT_EQ(codex->changed_files, std::vector<std::string>{target});
  const auto written_for_codex = read(target);

  auto desktop = configure_tool(context, lock, "chatgpt-desktop", kKey, kModel);
  ASSERT_TRUE(desktop) << desktop.error();
  EXPECT_EQ(desktop->message, "VELMAR 桌面配置已写入，请完全退出并重新打开对应 APP");
  EXPECT_FALSE(desktop->details.has_value());
  EXPECT_EQ(desktop->changed_files, std::vector<std::string>{target});
  EXPECT_EQ(read(target), written_for_codex);
  EXPECT_EQ(read(target), codex_writer().golden("new"));

  // The second call backed up the first call's result.
  const std::string backups = backups_of(codex_writer());
  ASSERT_EQ(names(backups).size(), 1U);
  EXPECT_EQ(read(backups + "/" + names(backups)[0]), written_for_codex);

  // A refusal of the Codex writer reaches the desktop id unchanged.
  write(target, "model_providers = 5\n");
  auto refused = configure_tool(context, lock, "chatgpt-desktop", kKey, kModel);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kProvidersNotTable);
  EXPECT_EQ(names(backups).size(), 1U);
}

}  // namespace
}  // namespace velmar::toolconfig
