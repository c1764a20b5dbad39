/*
 * Checks how a command's JSON arguments are matched against its declaration. check_arguments looks
 * over the whole object first, and Args, built from the same object, command name and declaration,
 * then reads single values. The helper lambdas of the first test fold both steps into one string,
 * so that a table can hold values and error texts side by side. The last test reads through Args
 * without the check, to show that the reads themselves also hold to the declaration.
 */
#include "native/commands/args.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace velmar::commands {
namespace {

// The checker against one table of JSON argument objects per declaration:
// the value a body reads, or the error text naming the argument and the
// command.
TEST(Args, DecodesTheArgumentTypes) {
  struct Case {
    const char* args;
    std::string expected;  // decoded value printed, or the error text
  };
  // Gives the error of the check, the error of the read, the number in digits, or "absent", which
  // covers both a missing key and a null.
  auto page = [](const char* text) {
    Json object = Json::parse(text);
    const std::vector<ArgSpec> declared{{"page", ArgType::u32, Presence::optional}};
    if (auto checked = check_arguments(object, "list_api_keys", declared); !checked) return checked.error();
    auto r = Args(object, "list_api_keys", declared).optional_u32("page");
    if (!r) return r.error();
    return r->has_value() ? std::to_string(**r) : std::string("absent");
  };
  const std::string bad_page = "命令 list_api_keys 的参数 page 无效：需要32 位无符号整数";
  // 4294967295 is the largest 32-bit value and is read unchanged; one more is refused instead of
  // wrapping round to 0. 1.0 is refused although it is a whole number, so the form of the JSON
  // number counts, not just its value.
  const Case pages[] = {
      {R"({})", "absent"},
      {R"({"page": null})", "absent"},
      {R"({"page": 1})", "1"},
      {R"({"page": 4294967295})", "4294967295"},
      {R"({"page": 4294967296})", bad_page},
      {R"({"page": -1})", bad_page},
      {R"({"page": 1.5})", bad_page},
      {R"({"page": 1.0})", bad_page},
      {R"({"page": "1"})", bad_page},
      {R"({"page": true})", bad_page},
  };
  for (const Case& c : pages) EXPECT_EQ(page(c.args), c.expected) << c.args;

  auto id = [](const char* text) {
    Json object = Json::parse(text);
    const std::vector<ArgSpec> declared{{"id", ArgType::u64, Presence::required}};
    if (auto checked = check_arguments(object, "delete_api_key", declared); !checked) return checked.error();
    auto r = Args(object, "delete_api_key", declared).u64("id");
    return r ? std::to_string(*r) : r.error();
  };
  const std::string bad_id = "命令 delete_api_key 的参数 id 无效：需要64 位无符号整数";
  // The first value is the largest unsigned 64-bit number. It fits no signed 64-bit integer and no
  // double exactly, so its digits come back only if it stays unsigned all the way. With a required
  // argument, null gives the same error as a missing key.
  const Case ids[] = {
      {R"({"id": 18446744073709551615})", "18446744073709551615"},
      {R"({"id": 0})", "0"},
      {R"({"id": "5"})", bad_id},
      {R"({"id": -5})", bad_id},
      {R"({"id": 7.5})", bad_id},
      {R"({})", "命令 delete_api_key 缺少参数 id"},
      {R"({"id": null})", "命令 delete_api_key 缺少参数 id"},
  };
  for (const Case& c : ids) EXPECT_EQ(id(c.args), c.expected) << c.args;

  auto resume = [](const char* text) {
    Json object = Json::parse(text);
    const std::vector<ArgSpec> declared{{"resumePrevious", ArgType::boolean, Presence::optional}};
    if (auto checked = check_arguments(object, "launch_tool", declared); !checked) return checked.error();
    auto r = Args(object, "launch_tool", declared).optional_bool("resumePrevious");
    if (!r) return r.error();
    // The default of false is chosen here; the read itself only reports that there is no value.
    return std::string(r->value_or(false) ? "true" : "false");
  };
  EXPECT_EQ(resume(R"({"resumePrevious": null})"), "false");
  EXPECT_EQ(resume(R"({})"), "false");
  EXPECT_EQ(resume(R"({"resumePrevious": true})"), "true");
  EXPECT_EQ(resume(R"({"resumePrevious": "true"})"), "命令 launch_tool 的参数 resumePrevious 无效：需要布尔值");
}

TEST(Args, PayloadIsAnyValueButMustBePresent) {
  const std::vector<ArgSpec> declared{{"payload", ArgType::any, Presence::required}};
  // For this type a null is a value like others, whereas a required string or number counts it as
  // missing. The undeclared key "other" does not disturb the check.
  Json object = Json::parse(R"({"payload": null, "other": 1})");
  ASSERT_TRUE(check_arguments(object, "create_api_key", declared));
  auto payload = Args(object, "create_api_key", declared).any("payload");
  ASSERT_TRUE(payload);
  EXPECT_TRUE(payload->is_null());
  Json empty = Json::object();
  auto missing = check_arguments(empty, "create_api_key", declared);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "命令 create_api_key 缺少参数 payload");
}

// Strings by presence: a required one counts null as missing, an optional
// one takes null and absence alike, a nullable one needs the key but takes
// null. Keys nobody declared are ignored.
TEST(Args, StringsByPresence) {
  struct Case {
    Presence presence;
    const char* args;
    std::string expected;  // the value read, "null", or the error text
  };
  const std::string missing = "命令 restore_config_backup 缺少参数 fileName";
  const std::string bad = "命令 restore_config_backup 的参数 fileName 无效：需要字符串";
  // An empty string is a present value and meets `required`; only null and a missing key do not.
  const Case cases[] = {
      {Presence::required, R"({"fileName": "a.bak", "extra": 1})", "a.bak"},
      {Presence::required, R"({"fileName": ""})", ""},
      {Presence::required, R"({"fileName": null})", missing},
      {Presence::required, R"({})", missing},
      {Presence::required, R"({"fileName": 5})", bad},
      {Presence::optional, R"({"fileName": "a.bak"})", "a.bak"},
      {Presence::optional, R"({"fileName": null})", "null"},
      {Presence::optional, R"({})", "null"},
      {Presence::optional, R"({"fileName": []})", bad},
      {Presence::nullable, R"({"fileName": "a.bak"})", "a.bak"},
      {Presence::nullable, R"({"fileName": null})", "null"},
      {Presence::nullable, R"({})", missing},
      {Presence::nullable, R"({"fileName": false})", bad},
  };
  for (const Case& c : cases) {
    const std::vector<ArgSpec> declared{{"fileName", ArgType::string, c.presence}};
    Json object = Json::parse(c.args);
    std::string got;
    if (auto checked = check_arguments(object, "restore_config_backup", declared); !checked) {
      got = checked.error();
    } else if (c.presence == Presence::required) {
      // Read without testing for an error, since the check above has already found a string under
      // this key.
      got = *Args(object, "restore_config_backup", declared).string("fileName");
    } else {
      auto read = Args(object, "restore_config_backup", declared).optional_string("fileName");
      // "null" marks the lack of a value, so no row may use that word as its file name.
      got = read->value_or("null");
    }
    EXPECT_EQ(got, c.expected) << static_cast<int>(c.presence) << " " << c.args;
  }
}

// The first declared argument that is wrong decides the error.
TEST(Args, CheckedInDeclarationOrder) {
  const std::vector<ArgSpec> declared{{"toolId", ArgType::string, Presence::required},
                                      {"apiKey", ArgType::string, Presence::required}};
  // The object has two faults: toolId is missing and apiKey is a number. The error must name
  // toolId, which is declared first, although apiKey is the only key present.
  Json object = Json::parse(R"({"apiKey": 1})");
  auto checked = check_arguments(object, "test_tool_connection", declared);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "命令 test_tool_connection 缺少参数 toolId");
}

// A body reads only what its command declared, in the form declared.
TEST(Args, ReadsOfUndeclaredArgumentsFail) {
  const std::vector<ArgSpec> declared{{"toolId", ArgType::string, Presence::required},
                                      {"page", ArgType::u32, Presence::optional}};
  Json object = Json::parse(R"({"toolId": "codex", "other": "x", "page": 1})");
  // The three keys are all present with usable values, so the errors below can come only from the
  // declaration.
  Args args(object, "launch_tool", declared);
  EXPECT_EQ(*args.string("toolId"), "codex");
  EXPECT_EQ(args.string("other").error(), "命令 launch_tool 读取了未声明的参数 other");
  // The name alone is not enough; the read must fit the declared form too. toolId is declared as
  // required, so the optional read is refused, and page as u32, so the u64 read is refused
  // although 1 would fit.
  EXPECT_EQ(args.optional_string("toolId").error(), "命令 launch_tool 读取了未声明的参数 toolId");
  EXPECT_EQ(args.u64("page").error(), "命令 launch_tool 读取了未声明的参数 page");
  EXPECT_EQ(args.optional_u32("page")->value_or(0), 1U);
}

}  // namespace
}  // namespace velmar::commands
