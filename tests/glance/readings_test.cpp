// The account's figures read from the gateway's answers as the page reads
// them.

#include "native/glance/readings.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace velmar::glance {
namespace {

// The page's Number() of each value, NaN where it gives NaN.
TEST(Readings, NumbersReadAsThePageConvertsThem) {
  const double nan = std::nan("");
  // Surrounding white space is dropped, the no-break space included, and blank text is 0. The 0x,
  // 0b and 0o forms are read only without a sign, Infinity only in this exact spelling, and
  // trailing text spoils the whole number. Null, arrays and objects give NaN.
  const std::vector<std::pair<Json, double>> cases{
      {12.5, 12.5},
      {-3, -3},
      {"42.50", 42.5},
      {" 7 ", 7},
      {"\u00a0\n8\t", 8},
      {"+1.5", 1.5},
      {"-.5", -0.5},
      {"5.", 5},
      {"1e3", 1000},
      {"2E-2", 0.02},
      {"0x1F", 31},
      {"0b101", 5},
      {"0o17", 15},
      {"", 0},
      {"   ", 0},
      {true, 1},
      {false, 0},
      {"1,000", nan},
      {"12abc", nan},
      {"0x", nan},
      {"-0x10", nan},
      {".", nan},
      {"e5", nan},
      {"1e", nan},
      {"Infinity", INFINITY},
      {"-Infinity", -INFINITY},
      {"infinity", nan},
      {Json::object(), nan},
      {Json::array(), nan},
      {nullptr, nan},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value.dump());
    const double got = loose_number(value);
    // NaN compares unequal even to itself, so it needs a check of its own.
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(got)) << got;
    } else {
      EXPECT_DOUBLE_EQ(got, expected);
    }
  }
}

TEST(Readings, TheFirstPresentNumberOfEachFigure) {
  struct Case {
    const char* profile;
    const char* usage;
    std::optional<double> balance;
    std::optional<double> spend;
    std::optional<double> requests;
  };
  // Each figure has several possible fields, tried in order until one gives a number. A null
  // balance falls through to the quota "10", and a spend of "x" to total_cost 2. Empty text is
  // passed over too, although loose_number reads it as 0, so the balance becomes 7. A real 0 is a
  // figure and is kept.
  const std::vector<Case> cases{
      {R"({"balance":42.5})", R"({"today_cost":0.6,"request_count":12})", 42.5, 0.6, 12},
      {R"({"balance":null,"quota":"10"})", R"({"today_cost":null,"cost_today":"1.25","total_requests":3})", 10, 1.25,
       3},
      {R"({"balance":"","remaining_balance":7})", R"({"cost_today":"x","total_cost":2,"requests":"9"})", 7, 2, 9},
      {R"({"balance":"abc"})", R"({"today_cost":{}})", std::nullopt, std::nullopt, std::nullopt},
      {R"("a text")", "null", std::nullopt, std::nullopt, std::nullopt},
      {R"({"balance":0})", R"({"today_cost":0,"request_count":0})", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.profile) + " " + c.usage);
    EXPECT_EQ(balance_of(Json::parse(c.profile)), c.balance);
    EXPECT_EQ(today_spend_of(Json::parse(c.usage)), c.spend);
    EXPECT_EQ(requests_of(Json::parse(c.usage)), c.requests);
  }
}

TEST(Readings, KeysWithAQuotaAndWhatTheyUsed) {
  const Json keys = Json::parse(R"({"items":[
    {"id":1,"name":"ci","key":"sk-secret-1","quota":10,"used_quota":8.5},
    {"id":"2","name":"","quota":"20","usage":{"total_cost":"5"}},
    {"id":3,"name":"none","quota":0,"used_quota":1},
    {"id":4,"name":"null quota","quota":null},
    {"id":5,"name":"no use","quota":5},
    {"id":6,"name":"null use","quota":5,"used_quota":null},
    {"name":"no id","quota":5,"used":1},
    {"id":7,"name":"text quota","quota":"lots"}
  ],"total":8})");
  const std::vector<KeyQuota> found = key_quotas(keys);
  // Four of the eight are left: a quota of 0, a null quota, one that is no number and a key
  // without an id are dropped.
  ASSERT_EQ(found.size(), 4U);
  // A numeric id comes out as text, the same as one sent as a string.
  EXPECT_EQ(found[0].id, "1");
  EXPECT_EQ(found[0].name, "ci");
  EXPECT_EQ(found[0].quota, 10);
  EXPECT_EQ(found[0].used, 8.5);
  EXPECT_EQ(found[1].id, "2");
  EXPECT_EQ(found[1].name, "2");  // no name: named by its id
  // Taken from usage.total_cost, as the key has no used_quota.
  EXPECT_EQ(found[1].used, 5);
  EXPECT_EQ(found[2].id, "5");
  // With no field for use at all, the amount is unknown rather than zero.
  EXPECT_EQ(found[2].used, std::nullopt);
  EXPECT_EQ(found[3].id, "6");
  EXPECT_EQ(found[3].used, 0);  // null counts as nothing used, as on the keys page
}

TEST(Readings, AnOverviewIsAReading) {
  // The keys come as a bare array here, whereas the test above wraps them in "items"; both forms
  // are read.
  const Json overview = Json::parse(R"({"profile":{"balance":"42.50"},"keys":[{"id":9,"quota":1,"used":1}],
    "groups":[],"rates":[],"usage":{"today_cost":1.5,"request_count":4},"subscriptions":{}})");
  const Reading reading = reading_of_overview(overview);
  EXPECT_EQ(reading.balance, 42.5);
  EXPECT_EQ(reading.today_spend, 1.5);
  EXPECT_EQ(reading.requests, 4);
  ASSERT_TRUE(reading.keys);
  ASSERT_EQ(reading.keys->size(), 1U);
  EXPECT_EQ(reading.keys->front().id, "9");

  const Reading without_usage = reading_of_overview(Json::parse(R"({"profile":{"balance":1},"keys":[],"usage":null})"));
  EXPECT_EQ(without_usage.balance, 1);
  // A null usage leaves the spend unknown, but the balance is still read.
  EXPECT_EQ(without_usage.today_spend, std::nullopt);
}

}  // namespace
}  // namespace velmar::glance
