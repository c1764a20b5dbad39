// The Claude Code, OpenCode and Pi writers against real files in a
// temporary home.

#include <gtest/gtest.h>

#include <functional>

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

// The lambda drops the model, which write_claude_settings does not take, so that this writer fits
// the signature shared with the other two. Unlike theirs, its address carries no /v1. The expected
// text has no newline after the last brace, so neither may the file.
const WriterUnderTest kClaude{"claude", ".claude/settings.json", "claude",
                              [](const ConfigContext& c, std::string_view file, std::string_view key,
                                 std::string_view) { return write_claude_settings(c, file, key); },
                              R"({
  "env": {
    "ANTHROPIC_AUTH_TOKEN": "sk-test-0123456789",
    "ANTHROPIC_BASE_URL": "https://gw.example",
    "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1"
  }
})"};

// The model appears in two places that must agree: as a key under the provider's models, and as
// the top-level choice, prefixed with the provider's key (velmar/gpt-5.6).
const WriterUnderTest kOpenCode{"opencode", ".config/opencode/opencode.json", "opencode", &write_opencode_config,
                                R"({
  "$schema": "https://opencode.ai/config.json",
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
})"};

// Here models is an array whose entries carry their id, not an object keyed by it as for OpenCode,
// so the writer has to search for an existing entry. No top-level choice of model is written.
const WriterUnderTest kPi{"pi", ".pi/agent/models.json", "pi", &write_pi_models, R"({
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
          "id": "gpt-5.6",
          "name": "gpt-5.6 via VELMAR"
        }
      ]
    }
  }
})"};

class JsonWriter : public testing::WriterTest {};

// Also fixes the exact bytes of a fresh file, so a change to a default value or to the formatting
// shows up here for each of the three tools.
TEST_P(JsonWriter, FromNothingCreatesTheFolderAndTheExactFile) {
  auto changed = GetParam()->write(context, kKey, kModel);
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(changed->target, target());
  EXPECT_EQ(changed->backup, std::nullopt);  // there was no file to back up
  EXPECT_EQ(read_file(target()), GetParam()->from_nothing);
  // Only the file and its folders: no backup, no leftovers.
  std::vector<std::string> expected;
  std::string partial;
  // Collects each folder on the way and then the file: .pi/agent/models.json gives .pi, .pi/agent
  // and .pi/agent/models.json. The last piece has no slash; substr then takes the rest and the
  // emptied view ends the loop.
  for (std::string_view rest = GetParam()->relative; !rest.empty();) {
    std::size_t slash = rest.find('/');
    // Appended piece by piece: GCC 12 at -O3 mistakes `"/" + std::string(...)`
    // for an overlapping copy (-Wrestrict).
    if (!partial.empty()) partial += '/';
    partial += rest.substr(0, slash);
    expected.push_back(partial);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  // The comparison depends on order: a parent is expected directly before what it holds.
  EXPECT_EQ(list_tree(home), expected);
}

TEST_P(JsonWriter, TwiceInARowGivesTheSameFileAndOneBackup) {
  ASSERT_TRUE(GetParam()->write(context, kKey, kModel));
  auto first = read_file(target());
  auto second = GetParam()->write(context, kKey, kModel);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(read_file(target()), first);
  // The first write found no file and so made no backup; the second makes one even though the
  // content does not change.
  auto kept = list_dir(backups());
  ASSERT_EQ(kept.size(), 1U);
  // The write names the backup it took.
  EXPECT_EQ(second->backup, backups() + "/" + kept[0]);
  const std::string relative = GetParam()->relative;
  // A backup is named after the file it came from, for example settings.json., then a varying
  // part, then .bak.
  EXPECT_TRUE(kept[0].starts_with(relative.substr(relative.rfind('/') + 1) + ".")) << kept[0];
  EXPECT_TRUE(kept[0].ends_with(".bak"));
  EXPECT_EQ(read_file(backups() + "/" + kept[0]), first);
}

TEST_P(JsonWriter, WithoutAHomeNothingIsWritten) {
  // Without a home there is no path to build, so the writer must stop before creating anything;
  // even the home folder itself does not exist afterwards.
  context.home.reset();
  auto changed = GetParam()->write(context, kKey, kModel);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), "无法确定用户目录");
  EXPECT_FALSE(testing::exists(home));
}

TEST_P(JsonWriter, AKeyThatCannotBeSerialisedLeavesTheFileAlone) {
  // A valid empty object gets the writer past reading and parsing, so the bad key is what stops
  // it.
  testing::write_file(target(), "{}");
  auto changed = GetParam()->write(context, "bad-\xff-key-bytes", kModel);
  ASSERT_FALSE(changed);
  // The parameter is a pointer to one of the three constants above, so comparing addresses is
  // enough to tell the tools apart.
  const std::string prefix = GetParam() == &kClaude     ? "生成 Claude 配置失败："
                             : GetParam() == &kOpenCode ? "生成 OpenCode 配置失败："
                                                        : "生成 Pi 配置失败：";
  // The four characters of "bad-" fill indexes 0 to 3, so the bad byte is at 4. The missing .local
  // below shows that the new text is produced before a backup is begun.
  EXPECT_EQ(changed.error(), prefix + "invalid UTF-8 byte at index 4: 0xFF");
  EXPECT_EQ(read_file(target()), "{}");
  EXPECT_FALSE(testing::exists(home + "/.local"));
}

struct Unreadable {
  const char* content;
  const char* text;
};

// Strict means no comments and no trailing commas. The reported columns can be counted: in the
// second case the object takes 8 characters and a blank follows, so the slash is column 10; in the
// third, the bracket after the comma is the tenth character.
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
  };
  // The cases share one home, so a backup folder left by any of them would make the later checks
  // fail too.
  for (const auto& c : cases) {
    testing::write_file(target(), c.content);
    auto changed = GetParam()->write(context, kKey, kModel);
    ASSERT_FALSE(changed) << c.content;
    EXPECT_EQ(changed.error(), c.text);
    EXPECT_EQ(read_file(target()), c.content);
    EXPECT_FALSE(testing::exists(home + "/.local"));
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, JsonWriter, ::testing::Values(&kClaude, &kOpenCode, &kPi),
                         [](const auto& case_info) { return std::string(case_info.param->name); });

// A case's test name: its writer's and its place in the list (the value
// itself holds pointers, which would make the name change from run to run).
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  // The index counts through the whole list and does not restart for each writer: the first Pi
  // refusal below is pi_11, after five Claude and six OpenCode cases. Inserting a case renames
  // those after it.
  return std::string(info.param.writer->name) + "_" + std::to_string(info.index);
}

// One refusal: the content the writer must leave alone and the text it gives.
struct Refusal {
  const WriterUnderTest* writer;
  const char* content;
  const char* text;
};

// The parameter is a whole case here, not a writer, so the paths come from WriterHome by way of
// the case's writer member.
class WriterRefusal : public ::testing::TestWithParam<Refusal>, protected testing::WriterHome {};

TEST_P(WriterRefusal, FileUntouchedAndNoBackupFolder) {
  const std::string target = file_of(*GetParam().writer);
  testing::write_file(target, GetParam().content);
  auto changed = GetParam().writer->write(context, kKey, kModel);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), GetParam().text);
  EXPECT_EQ(read_file(target), GetParam().content);
  EXPECT_FALSE(testing::exists(home + "/.local"));
  // The one entry is the target itself, so no temporary file was left beside it.
  EXPECT_EQ(list_dir(folder_of(*GetParam().writer)).size(), 1U);
}

// A key that is present with the wrong type is refused, null included, while a missing one is no
// error: the case with only "models": [] gets past the absent options and is refused for models.
// Cases with two wrong values fix the order of the checks: OpenCode reports options and headers
// before models, and Pi reports headers before models.
INSTANTIATE_TEST_SUITE_P(
    Containers, WriterRefusal,
    ::testing::Values(
        Refusal{&kClaude, R"({"env": "x"})", "Claude settings.json 中的 env 不是对象，未进行覆盖"},
        Refusal{&kClaude, R"({"env": 1})", "Claude settings.json 中的 env 不是对象，未进行覆盖"},
        Refusal{&kClaude, R"({"env": []})", "Claude settings.json 中的 env 不是对象，未进行覆盖"},
        Refusal{&kClaude, R"({"env": true})", "Claude settings.json 中的 env 不是对象，未进行覆盖"},
        Refusal{&kClaude, R"({"env": null})", "Claude settings.json 中的 env 不是对象，未进行覆盖"},
        Refusal{&kOpenCode, R"({"provider": "x"})", "OpenCode provider 不是对象，未进行覆盖"},
        Refusal{&kOpenCode, R"({"provider": {"velmar": []}})", "OpenCode VELMAR provider 不是对象，未进行覆盖"},
        Refusal{&kOpenCode, R"({"provider": {"velmar": {"options": null, "models": []}}})",
                "OpenCode VELMAR options 不是对象，未进行覆盖"},
        Refusal{&kOpenCode, R"({"provider": {"velmar": {"options": {"headers": "h"}, "models": []}}})",
                "OpenCode VELMAR headers 不是对象，未进行覆盖"},
        Refusal{&kOpenCode, R"({"provider": {"velmar": {"models": []}}})",
                "OpenCode VELMAR models 不是对象，未进行覆盖"},
        Refusal{&kOpenCode, R"({"provider": {"velmar": {"models": {"gpt-5.6": "s"}}}})",
                "OpenCode 目标模型配置不是对象，未进行覆盖"},
        Refusal{&kPi, R"({"providers": "x"})", "Pi providers 不是对象，未进行覆盖"},
        Refusal{&kPi, R"({"providers": {"velmar": 1}})", "Pi VELMAR provider 不是对象，未进行覆盖"},
        Refusal{&kPi, R"({"providers": {"velmar": {"headers": [], "models": {}}}})",
                "Pi VELMAR headers 不是对象，未进行覆盖"},
        Refusal{&kPi, R"({"providers": {"velmar": {"models": {}}}})", "Pi VELMAR models 不是数组，未进行覆盖"}),
    case_name<Refusal>);

// A rich existing file: only the listed keys change, everything else is
// written back sorted at every level.
struct Rich {
  const WriterUnderTest* writer;
  // Spacing, key order and number spelling are deliberately not in the written form, so the test
  // can tell the rewritten target from the untouched backup.
  const char* before;
  const char* after;
};

class WriterRich : public ::testing::TestWithParam<Rich>, protected testing::WriterHome {};

TEST_P(WriterRich, KeepsEverythingElse) {
  const std::string target = file_of(*GetParam().writer);
  testing::write_file(target, GetParam().before);
  auto changed = GetParam().writer->write(context, kKey, kModel);
  ASSERT_TRUE(changed) << changed.error();
  // Kept values are parsed and written again, so they survive by meaning rather than by spelling:
  // 1.50 comes back as 1.5 and 1e3 as 1000.0.
  EXPECT_EQ(read_file(target), GetParam().after);
  const std::string backups = backups_of(*GetParam().writer);
  ASSERT_EQ(list_dir(backups).size(), 1U);
  // The backup is compared with the original text, byte for byte, not with its normalised form.
  EXPECT_EQ(read_file(backups + "/" + list_dir(backups)[0]), GetParam().before);
}

// Claude's three variables become strings even where a number or boolean stood. Old authorization
// headers go in any letter case before the new one is set, and other headers stay. For Pi, the
// first object whose id is exactly the string gpt-5.6 is updated in place and keeps its
// contextWindow; GPT-5.6, the bare string, the entry without an id, the numeric id and the later
// duplicate are passed over. In sorted keys ANTHROPIC_ precedes A_VAR because N is a smaller byte
// than the underscore.
INSTANTIATE_TEST_SUITE_P(
    Files, WriterRich,
    ::testing::Values(
        Rich{&kClaude,
             R"({"permissions": {"deny": [], "allow": ["Bash:ls"]},
  "env": {"MY_VAR": "x", "ANTHROPIC_BASE_URL": "https://elsewhere", "ANTHROPIC_AUTH_TOKEN": 12,
          "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": true, "A_VAR": 1.50},
  "model": "opus", "$schema": "https://example/schema.json", "hooks": {}, "ratio": 1e3})",
             R"({
  "$schema": "https://example/schema.json",
  "env": {
    "ANTHROPIC_AUTH_TOKEN": "sk-test-0123456789",
    "ANTHROPIC_BASE_URL": "https://gw.example",
    "A_VAR": 1.5,
    "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1",
    "MY_VAR": "x"
  },
  "hooks": {},
  "model": "opus",
  "permissions": {
    "allow": [
      "Bash:ls"
    ],
    "deny": []
  },
  "ratio": 1000.0
})"},
        Rich{&kOpenCode,
             R"({"theme": "dark", "$schema": "https://example/other.json", "model": "anthropic/claude",
  "provider": {
    "velmar": {"npm": "old", "extra": true,
      "options": {"timeout": 5, "baseURL": "http://old",
        "headers": {"Authorization": "Bearer x", "X-Trace": "1", "X-OPENAI-ACTOR-AUTHORIZATION": "old"}},
      "models": {"other": {"name": "Other"}, "gpt-5.6": {"name": "old", "limit": {"context": 1000}}}},
    "anthropic": {"options": {"apiKey": "keep"}}}})",
             R"({
  "$schema": "https://example/other.json",
  "model": "velmar/gpt-5.6",
  "provider": {
    "anthropic": {
      "options": {
        "apiKey": "keep"
      }
    },
    "velmar": {
      "extra": true,
      "models": {
        "gpt-5.6": {
          "limit": {
            "context": 1000
          },
          "name": "gpt-5.6 via VELMAR"
        },
        "other": {
          "name": "Other"
        }
      },
      "name": "VELMAR",
      "npm": "@ai-sdk/openai",
      "options": {
        "apiKey": "sk-test-0123456789",
        "baseURL": "https://gw.example/v1",
        "headers": {
          "X-Trace": "1",
          "x-openai-actor-authorization": "test-actor"
        },
        "timeout": 5
      }
    }
  },
  "theme": "dark"
})"},
        Rich{&kPi,
             R"({"version": 1, "providers": {"velmar": {"custom": [1, 2], "api": "old", "baseUrl": "x",
  "headers": {"authorization": "a", "Keep": "k"},
  "models": [{"id": "GPT-5.6", "name": "case"}, "junk", {"name": "no id"}, {"id": 5},
             {"name": "old", "id": "gpt-5.6", "contextWindow": 200000}, {"id": "gpt-5.6", "name": "second"}]},
  "openai": {"apiKey": "keep"}}})",
             R"({
  "providers": {
    "openai": {
      "apiKey": "keep"
    },
    "velmar": {
      "api": "openai-responses",
      "apiKey": "sk-test-0123456789",
      "baseUrl": "https://gw.example/v1",
      "custom": [
        1,
        2
      ],
      "headers": {
        "Keep": "k",
        "x-openai-actor-authorization": "test-actor"
      },
      "models": [
        {
          "id": "GPT-5.6",
          "name": "case"
        },
        "junk",
        {
          "name": "no id"
        },
        {
          "id": 5
        },
        {
          "contextWindow": 200000,
          "id": "gpt-5.6",
          "name": "gpt-5.6 via VELMAR"
        },
        {
          "id": "gpt-5.6",
          "name": "second"
        }
      ]
    }
  },
  "version": 1
})"},
        // A second model is appended after the first, which stays.
        Rich{&kPi, R"({"providers": {"velmar": {"models": [{"id": "grok-4.6", "name": "grok-4.6 via VELMAR"}]}}})",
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
        Rich{&kOpenCode, R"({"$schema": null, "provider": {"velmar": {"models": {}, "options": {"headers": {}}}}})",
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
