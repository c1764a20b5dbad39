// The rules of the JSON writers (Claude Code, OpenCode and Pi) in a home on
// the in-memory disk: the reader's texts for what is not a strict JSON
// object, refusals of members in the way, and edits of particular files. What
// every writer must do is in writers_test.cpp.

#include <gtest/gtest.h>

#include "tests/toolconfig/support.hpp"
#include "tests/toolconfig/writer_fixture.hpp"

namespace velmar::toolconfig {
namespace {

using testing::kKey;
using testing::kModel;
using testing::writer_named;
using testing::WriterUnderTest;

class JsonWriter : public testing::WriterTest {};

struct Unreadable {
  const char* content;
  const char* text;
};

TEST_P(JsonWriter, ContentThatIsNotAStrictJsonObjectIsRefused) {
  const Unreadable cases[] = {
      {"",
       "现有 JSON 配置无法解析，未进行覆盖：parse error at line 1, column 1: syntax error while parsing value - "
       "unexpected end of input; expected '[', '{', or a literal"},
      {"{\"a\": 1} // done",
       "现有 JSON 配置无法解析，未进行覆盖：parse error at line 1, column 10: syntax error while "
       "parsing value - invalid literal; expected end of input"},
      {"{\"a\": [1,],}",
       "现有 JSON 配置无法解析，未进行覆盖：parse error at line 1, column 10: syntax error while "
       "parsing value - unexpected ']'; expected '[', '{', or a literal"},
      {"[]", "现有 JSON 配置不是对象，未进行覆盖"},
      {"null", "现有 JSON 配置不是对象，未进行覆盖"},
      // A number too large for a double: the place and the reason, not the
      // digits of the file.
      {"{\"a\": 1e400}", "现有 JSON 配置无法解析，未进行覆盖：number overflow at line 1, column 11"},
      {"{\n  \"big\": [-98765e999]\n}", "现有 JSON 配置无法解析，未进行覆盖：number overflow at line 2, column 20"},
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

std::vector<WriterUnderTest> json_writers() {
  std::vector<WriterUnderTest> found;
  for (const WriterUnderTest& writer : testing::writers_under_test()) {
    if (writer.writer->format == TextFormat::json) found.push_back(writer);
  }
  return found;
}

// `pattern` with each "#" replaced by `number`.
std::string with_number(std::string_view pattern, const std::string& number) {
  std::string out;
  for (char c : pattern) {
    if (c == '#') {
      out += number;
    } else {
      out += c;
    }
  }
  return out;
}

// A number the writer does not set keeps the text the file gave it, at the
// top, in arrays and in nested objects alike.
TEST_P(JsonWriter, NumbersKeepTheTextTheFileGaveThem) {
  const std::string numbers[] = {"12345678901234567890123456789",
                                 "18446744073709551617",
                                 "18446744073709551615",
                                 "-9223372036854775809",
                                 "-0",
                                 "-0.0",
                                 "0.0",
                                 "1.50",
                                 "1e3",
                                 "1E+02",
                                 "-1.0e-7",
                                 "100000000000000000000000.0",
                                 "5e-324",
                                 "0.1",
                                 "42"};
  for (const std::string& n : numbers) {
    SCOPED_TRACE(n);
    write(target(), with_number(R"({"zz": {"n": #, "list": [#, {"deep": [[#]]}]}})", n));
    auto changed = GetParam().write(context, kKey, kModel);
    ASSERT_TRUE(changed) << changed.error();
    // The last member of the root in every writer's file.
    const std::string kept = with_number(R"(  "zz": {
    "list": [
      #,
      {
        "deep": [
          [
            #
          ]
        ]
      }
    ],
    "n": #
  }
})",
                                         n);
    const std::string written = read(target()).value_or("");
    EXPECT_TRUE(written.ends_with(kept)) << written;
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, JsonWriter, ::testing::ValuesIn(json_writers()), testing::writer_test_name);

// A case's test name: its writer's and its place in the list (the value
// itself holds pointers, which would make the name change from run to run).
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.writer) + "_" + std::to_string(info.index);
}

// One refusal: the content the writer must leave alone and the text it gives.
struct Refusal {
  const char* writer;
  const char* content;
  const char* text;
};

// The parameter is a whole case here, not a writer, so the paths come from WriterHome by way of
// the case's writer member.
class WriterRefusal : public ::testing::TestWithParam<Refusal>, protected testing::WriterHome {};

TEST_P(WriterRefusal, FileUntouchedAndNoBackupFolder) {
  const WriterUnderTest& writer = writer_named(GetParam().writer);
  const std::string target = file_of(writer);
  write(target, GetParam().content);
  auto changed = writer.write(context, kKey, kModel);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), GetParam().text);
  EXPECT_EQ(read(target), GetParam().content);
  EXPECT_FALSE(exists(home + "/.local"));
  EXPECT_EQ(names(folder_of(writer)).size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(
    Containers, WriterRefusal,
    ::testing::Values(
        Refusal{"claude", R"({"env": "x"})", "Claude settings.json 中的 env 不是对象，未进行覆盖"},
        Refusal{"claude", R"({"env": 1})", "Claude settings.json 中的 env 不是对象，未进行覆盖"},
        Refusal{"claude", R"({"env": []})", "Claude settings.json 中的 env 不是对象，未进行覆盖"},
        Refusal{"claude", R"({"env": true})", "Claude settings.json 中的 env 不是对象，未进行覆盖"},
        Refusal{"claude", R"({"env": null})", "Claude settings.json 中的 env 不是对象，未进行覆盖"},
        Refusal{"opencode", R"({"provider": "x"})", "OpenCode provider 不是对象，未进行覆盖"},
        Refusal{"opencode", R"({"provider": {"velmar": []}})", "OpenCode VELMAR provider 不是对象，未进行覆盖"},
        Refusal{"opencode", R"({"provider": {"velmar": {"options": null, "models": []}}})",
                "OpenCode VELMAR options 不是对象，未进行覆盖"},
        Refusal{"opencode", R"({"provider": {"velmar": {"options": {"headers": "h"}, "models": []}}})",
                "OpenCode VELMAR headers 不是对象，未进行覆盖"},
        Refusal{"opencode", R"({"provider": {"velmar": {"models": []}}})",
                "OpenCode VELMAR models 不是对象，未进行覆盖"},
        Refusal{"opencode", R"({"provider": {"velmar": {"models": {"gpt-5.6": "s"}}}})",
                "OpenCode 目标模型配置不是对象，未进行覆盖"},
        Refusal{"pi", R"({"providers": "x"})", "Pi providers 不是对象，未进行覆盖"},
        Refusal{"pi", R"({"providers": {"velmar": 1}})", "Pi VELMAR provider 不是对象，未进行覆盖"},
        Refusal{"pi", R"({"providers": {"velmar": {"headers": [], "models": {}}}})",
                "Pi VELMAR headers 不是对象，未进行覆盖"},
        Refusal{"pi", R"({"providers": {"velmar": {"models": {}}}})", "Pi VELMAR models 不是数组，未进行覆盖"}),
    case_name<Refusal>);

// Particular existing files: only the listed keys change, everything else is
// written back sorted at every level (each writer's full file is in its
// golden files).
struct Rich {
  const char* writer;
  // Spacing, key order and number spelling are deliberately not in the written form, so the test
  // can tell the rewritten target from the untouched backup.
  const char* before;
  const char* after;
};

class WriterRich : public ::testing::TestWithParam<Rich>, protected testing::WriterHome {};

TEST_P(WriterRich, KeepsEverythingElse) {
  const WriterUnderTest& writer = writer_named(GetParam().writer);
  const std::string target = file_of(writer);
  write(target, GetParam().before);
  auto changed = writer.write(context, kKey, kModel);
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(read(target), GetParam().after);
  const std::string backups = backups_of(writer);
  ASSERT_EQ(names(backups).size(), 1U);
  EXPECT_EQ(read(backups + "/" + names(backups)[0]), GetParam().before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, WriterRich,
    ::testing::Values(
        // A second model is appended after the first, which stays.
        Rich{"pi", R"({"providers": {"velmar": {"models": [{"id": "grok-4.6", "name": "grok-4.6 via VELMAR"}]}}})",
             R"({
  "providers": {
    "velmar": {
      "api": "openai-responses",
      "apiKey": "sk-test-0123456789",
      "baseUrl": "https://gw.example/v1",
      "headers": {
        "x-openai-actor-authorization": "test-actor"
      },
      "models": [
        {
          "id": "grok-4.6",
          "name": "grok-4.6 via VELMAR"
        },
        {
          "id": "gpt-5.6",
          "name": "gpt-5.6 via VELMAR"
        }
      ]
    }
  }
})"},
        // An existing schema stays even when it is not a string.
        Rich{"opencode", R"({"$schema": null, "provider": {"velmar": {"models": {}, "options": {"headers": {}}}}})",
             R"({
  "$schema": null,
  "model": "velmar/gpt-5.6",
  "provider": {
    "velmar": {
      "models": {
        "gpt-5.6": {
          "name": "gpt-5.6 via VELMAR"
        }
      },
      "name": "VELMAR",
      "npm": "@ai-sdk/openai",
      "options": {
        "apiKey": "sk-test-0123456789",
        "baseURL": "https://gw.example/v1",
        "headers": {
          "x-openai-actor-authorization": "test-actor"
        }
      }
    }
  }
})"}),
    case_name<Rich>);

}  // namespace
}  // namespace velmar::toolconfig
