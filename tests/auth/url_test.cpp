/*
 * Checks the URL helpers on fixed inputs: form encoding, its decoding into ordered name and value
 * pairs, and the parser that splits a URL into optional parts or yields nothing. The last test
 * chains them, passing a parsed query on to form_decode.
 */
#include "native/support/url.hpp"

#include <gtest/gtest.h>

namespace velmar::url {
namespace {

TEST(Url, FormEncodingKeepsOnlyTheUnreservedSet) {
  EXPECT_EQ(form_encode("zanthor://oauth/callback"), "zanthor%3A%2F%2Foauth%2Fcallback");
  // "~" is escaped although "*" is not, and 中 becomes three escapes, one per UTF-8 byte.
  EXPECT_EQ(form_encode("a b*-._~中"), "a+b*-._%7E%E4%B8%AD");
}

TEST(Url, FormDecodingFollowsTheQueryRules) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // The empty piece between "&&" is dropped, but "=e" stays as a pair with an empty name. The
  // malformed "%zz" is kept literally.
  EXPECT_EQ(form_decode("a=1&&b&c=x+y%20z&d=%zz&=e"),
            (Pairs{{"a", "1"}, {"b", ""}, {"c", "x y z"}, {"d", "%zz"}, {"", "e"}}));
  EXPECT_EQ(form_decode("s=%FF"), (Pairs{{"s", "\uFFFD"}}));
  EXPECT_EQ(form_decode(""), Pairs{});
}

TEST(Url, ParsesSchemeHostPathQuery) {
  auto u = parse("ZANTHOR://oauth/x/../callback?code=1#f");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "zanthor");
  EXPECT_EQ(u->host, "oauth");
  EXPECT_EQ(u->path, "/callback");
  EXPECT_EQ(u->query, "code=1");
  EXPECT_EQ(u->fragment, "f");
  EXPECT_FALSE(parse("https://"));
  EXPECT_FALSE(parse("https://host:99999/"));
  EXPECT_FALSE(parse("not a url"));
  EXPECT_FALSE(parse("://x"));
  // Without "//" the parse succeeds but leaves the host unset.
  EXPECT_FALSE(parse("zanthor:oauth/callback")->host);
  EXPECT_FALSE(parse("zanthor://oa uth/callback?x"));
  EXPECT_FALSE(parse("zanthor://oauth/call|back"));
}

TEST(Url, QueryAndFragmentMayHoldWhatABrowserLeavesUnescaped) {
  auto u = parse(" zanthor://oauth/call\nback?state=a|b{c}^`&error=access denied#x y\t");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->path, "/callback");
  EXPECT_EQ(u->query, "state=a|b{c}^`&error=access denied");
  EXPECT_EQ(u->fragment, "x y");
  EXPECT_EQ(form_decode(*u->query),
            (std::vector<std::pair<std::string, std::string>>{{"state", "a|b{c}^`"}, {"error", "access denied"}}));
}

}  // namespace
}  // namespace velmar::url
