// The console's options: the limits tests shorten, and what it refuses.

#include <gtest/gtest.h>

#include "native/console/console.hpp"

namespace velmar::console {
namespace {

using namespace std::chrono_literals;

// Feeds argument lists to parse_options and checks the limits it stores or the exact text it
// refuses with, the option's suffix giving the unit, so that 1500 after -ms is 1500ms and 2 after
// -s is 2s.
TEST(ConsoleOptions, TimeLimitsAndRefusals) {
  auto limits = parse_options({"--npm-time-limit-ms", "1500", "--probe-time-limit-ms", "250", "--keychain-time-limit-s",
                               "2", "--keychain-unlock-time-limit-s", "3"});
  ASSERT_TRUE(limits) << limits.error();
  EXPECT_EQ(limits->npm_time_limit, 1500ms);
  EXPECT_EQ(limits->probe_time_limit, 250ms);
  EXPECT_EQ(limits->keychain_time_limit, 2s);
  EXPECT_EQ(limits->keychain_unlock_time_limit, 3s);
  // Without their options the keychain limits stay unset, which differs from a limit of zero.
  EXPECT_FALSE(parse_options({})->keychain_time_limit);
  EXPECT_FALSE(parse_options({})->keychain_unlock_time_limit);

  // Zero is refused along with negatives, and the whole value must be a number: 5s is not read as
  // 5.
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"--keychain-time-limit-s"}, "option --keychain-time-limit-s needs a value"},
      {{"--keychain-time-limit-s", "0"}, "option --keychain-time-limit-s needs a positive number"},
      {{"--keychain-unlock-time-limit-s", "x"}, "option --keychain-unlock-time-limit-s needs a positive number"},
      {{"--probe-time-limit-ms", "5s"}, "option --probe-time-limit-ms needs a positive number"},
      {{"--npm-time-limit-ms", "-1"}, "option --npm-time-limit-ms needs a positive number"},
      {{"--verbose"}, "unknown option --verbose"},
  };
  for (const auto& [args, text] : refused) {
    auto parsed = parse_options(args);
    // Stops here on an accepted list, since error() needs a failed result.
    ASSERT_FALSE(parsed) << args.front();
    EXPECT_EQ(parsed.error(), text);
  }
}

}  // namespace
}  // namespace velmar::console
