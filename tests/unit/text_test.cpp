#include "native/support/text.hpp"

#include <gtest/gtest.h>

#include "native/support/json.hpp"

namespace velmar::text {
namespace {

TEST(Text, TrimsEveryUnicodeWhiteSpace) {
  EXPECT_EQ(trim("\u3000\u00a0 \t key \u2003\u3000\n"), "key");
  EXPECT_EQ(trim("\u3000"), "");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim("a b"), "a b");
  // U+200B (zero width space) is not White_Space; U+0085 and U+205F are.
  EXPECT_EQ(trim("\u200bx\u200b"), "\u200bx\u200b");
  EXPECT_EQ(trim("\u0085x\u205f"), "x");
  // Invalid bytes are never trimmed away.
  EXPECT_EQ(trim(" \xff "), "\xff");
}

TEST(Text, LossyDecodingReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"\xff", "\uFFFD"},
      {"a\xe2\x82z", "a\uFFFDz"},              // truncated three-byte sequence: one replacement
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate: every byte replaced
      {"\xf0\x9f\x98", "\uFFFD"},              // truncated four-byte sequence
      {"\xc0\xaf", "\uFFFD\uFFFD"},            // overlong form
      {"中文\xf5", "中文\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
}

TEST(Text, AQuotablePieceIsCutAtWholeCharactersAndValid) {
  EXPECT_EQ(quotable("short", 10), "short");
  EXPECT_EQ(quotable("abcdef", 6), "abcdef");
  EXPECT_EQ(quotable("abcdefg", 6), "abcdef…");
  EXPECT_EQ(quotable("中文ab😀", 4), "中文ab…");
  EXPECT_EQ(quotable("", 3), "");
  // An invalid byte counts as one character and is replaced.
  EXPECT_EQ(quotable("a\xff"
                     "b",
                     3),
            "a\uFFFDb");
  EXPECT_EQ(quotable("a\xff\xfe\xfd", 2), "a\uFFFD…");
}

// The bracket scan a host runs on a JSON text before reading it.
TEST(JsonText, NestingIsCountedOutsideStrings) {
  struct Case {
    std::string text;
    std::size_t limit;
    bool deeper;
  };
  const Case cases[] = {
      {"", 0, false},
      {"1", 0, false},
      {"[]", 0, true},
      {"[]", 1, false},
      {R"({"a":[{"b":[]}]})", 4, false},
      {R"({"a":[{"b":[]}]})", 3, true},
      {"[][][][]", 1, false},  // side by side, not nested
      {R"(["[[[[", "{{{{"])", 1, false},
      {R"(["\"[[[["])", 1, false},   // an escaped quote does not end the string
      {R"(["\\", [[]]])", 2, true},  // an escaped backslash does not escape the quote
      {"]]]][[", 2, false},          // a stray closing bracket does not go below zero
      {std::string(100'000, '['), 1000, true},
      {std::string(1000, '[') + std::string(1000, ']'), 1000, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_nests_deeper_than(c.text, c.limit), c.deeper) << c.text.substr(0, 40) << " " << c.limit;
  }
}

TEST(Text, CountsAndCutsScalarValues) {
  EXPECT_EQ(scalar_count("中文ab😀"), 5U);
  EXPECT_EQ(cut_scalars("中文ab😀", 3), "中文a");
  EXPECT_EQ(cut_scalars("ab", 10), "ab");
  EXPECT_TRUE(is_valid_utf8("中文😀"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));
}

TEST(Text, SplitsLinesDroppingOneCarriageReturn) {
  std::vector<std::string> lines;
  for_each_line("a\r\n\r\r\nb\nlast", [&](std::string_view l) { lines.emplace_back(l); });
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "\r", "b", "last"}));
}

}  // namespace
}  // namespace velmar::text
