/*
 * Drives the gateway's JSON readers with literal documents in memory, without a server or console.
 * Each row pairs an input with its exact result, and a failure prints that input. Documents are
 * compared as dumped text, so number form and key order count as well as values.
 */
#include <gtest/gtest.h>

#include "native/gateway/account.hpp"

namespace velmar::gateway {
namespace {

TEST(TodayCost, SumsOnlyNumericCostsOfAnArray) {
  struct Case {
    const char* usage;
    const char* expected;
  };
  // Entries without a numeric cost add nothing: 1.5 + 2 gives 3.5, past the string "3" and the
  // bare 7. A today_cost of 9 already present is overwritten, and 1e308 twice overflows to
  // infinity, which the JSON library writes as null.
  const Case cases[] = {
      {R"({"by_platform":[{"today_actual_cost":1.5},{"today_actual_cost":2},{"today_actual_cost":"3"},7]})",
       R"({"by_platform":[{"today_actual_cost":1.5},{"today_actual_cost":2},{"today_actual_cost":"3"},7],"today_cost":3.5})"},
      {R"({"by_platform":[]})", R"({"by_platform":[],"today_cost":0.0})"},
      {R"({"by_platform":[],"today_cost":9})", R"({"by_platform":[],"today_cost":0.0})"},
      {R"({"by_platform":[{"today_actual_cost":null},{"x":1}]})",
       R"({"by_platform":[{"today_actual_cost":null},{"x":1}],"today_cost":0.0})"},
      {R"({"by_platform":[{"today_actual_cost":1e308},{"today_actual_cost":1e308}]})",
       R"({"by_platform":[{"today_actual_cost":1e+308},{"today_actual_cost":1e+308}],"today_cost":null})"},
      {R"({"by_platform":{"x":1}})", R"({"by_platform":{"x":1}})"},
      {R"({"total":1})", R"({"total":1})"},
      {R"(null)", R"(null)"},
      {R"([1])", R"([1])"},
  };
  for (const Case& c : cases) {
    Json usage = Json::parse(c.usage);
    add_today_cost(usage);
    EXPECT_EQ(usage.dump(), c.expected) << c.usage;
  }
}

TEST(KeyReaders, CollectItemsFromLooselyShapedLists) {
  struct Case {
    const char* value;
    const char* items;  // the collected items as a JSON array
  };
  // An empty "items" does not end the search: "list" is still tried. With no usable list, the
  // object's own object values are the items, in sorted key order, so "a" comes before "items" and
  // the number under "total" is dropped.
  const Case cases[] = {
      {R"([1,{"id":2}])", R"([1,{"id":2}])"},
      {R"({"items":[{"id":7},{"id":"8"}],"total":2})", R"([{"id":7},{"id":"8"}])"},
      {R"({"data":{"items":[{"id":7}]}})", R"([{"id":7}])"},
      {R"({"items":[],"list":[{"id":1}]})", R"([{"id":1}])"},
      {R"({"7":{"key_id":7,"cost":1},"total":3,"8":{"key_id":8}})", R"([{"cost":1,"key_id":7},{"key_id":8}])"},
      {R"({"items":{}, "a":{"x":1}})", R"([{"x":1},{}])"},
      {R"("text")", R"([])"},
      {R"({})", R"([])"},
  };
  for (const Case& c : cases) {
    // Kept in a named variable because the loop below works with pointers, which must not outlive
    // the document they point into.
    const Json value = Json::parse(c.value);
    Json collected = Json::array();
    for (const Json* item : collect_key_items(value)) collected.push_back(*item);
    EXPECT_EQ(collected.dump(), c.items) << c.value;
  }
}

TEST(KeyReaders, FieldTextAndIdReading) {
  constexpr std::string_view names[] = {"id", "key_id"};
  struct Case {
    const char* record;
    std::optional<std::string> text;
  };
  // Names are tried in order; a null or blank value, here an ideographic space, passes the turn to
  // key_id.
  const Case cases[] = {
      {R"({"id":12})", "12"},
      {R"({"id":" 12 "})", "12"},
      {R"({"id":"\u3000","key_id":5})", "5"},
      {R"({"id":null,"key_id":-3})", "-3"},
      {R"({"id":7.5})", "7.5"},
      {R"({"id":true})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(field_text(Json::parse(c.record), names), c.text) << c.record;

  // Unlike field_text, read_key_id does not trim, so " 7" is refused. The largest 64-bit value is
  // read, and one more gives nothing instead of wrapping to 0.
  const std::pair<const char*, std::optional<std::uint64_t>> ids[] = {
      {"7", 7},          {"+7", 7},      {"007", 7},     {"abc", std::nullopt}, {"-5", std::nullopt},
      {"7.5", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt}, {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", std::nullopt}, {" 7", std::nullopt},
  };
  for (const auto& [text, id] : ids) EXPECT_EQ(read_key_id(text), id) << text;
}

}  // namespace
}  // namespace velmar::gateway
