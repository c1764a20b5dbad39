#include "native/commands/args.hpp"

#include <gtest/gtest.h>

namespace velmar::commands {
namespace {

// Every reader against one table of JSON argument objects: the decoded value,
// or the error text naming the argument and the command.
TEST(Args, DecodesTheArgumentTypes) {
  struct Case {
    const char* args;
    std::string expected;  // decoded value printed, or the error text
  };
  auto page = [](const char* text) {
    Json object = Json::parse(text);
    auto r = Args(object, "list_api_keys").optional_u32("page");
    if (!r) return r.error();
    return r->has_value() ? std::to_string(**r) : std::string("absent");
  };
  const std::string bad_page = "命令 list_api_keys 的参数 page 无效：需要32 位无符号整数";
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
    auto r = Args(object, "delete_api_key").u64("id");
    return r ? std::to_string(*r) : r.error();
  };
  const std::string bad_id = "命令 delete_api_key 的参数 id 无效：需要64 位无符号整数";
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
    auto r = Args(object, "launch_tool").optional_bool("resumePrevious");
    if (!r) return r.error();
    return std::string(r->value_or(false) ? "true" : "false");
  };
  EXPECT_EQ(resume(R"({"resumePrevious": null})"), "false");
  EXPECT_EQ(resume(R"({})"), "false");
  EXPECT_EQ(resume(R"({"resumePrevious": true})"), "true");
  EXPECT_EQ(resume(R"({"resumePrevious": "true"})"), "命令 launch_tool 的参数 resumePrevious 无效：需要布尔值");
}

TEST(Args, PayloadIsAnyValueButMustBePresent) {
  Json object = Json::parse(R"({"payload": null, "other": 1})");
  auto payload = Args(object, "create_api_key").any("payload");
  ASSERT_TRUE(payload);
  EXPECT_TRUE(payload->is_null());
  Json empty = Json::object();
  auto missing = Args(empty, "create_api_key").any("payload");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "命令 create_api_key 缺少参数 payload");
}

}  // namespace
}  // namespace velmar::commands
