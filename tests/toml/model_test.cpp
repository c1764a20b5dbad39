// Reading: error texts, limits, byte order mark and line endings, and the
// read-only view of tables and values.

#include <gtest/gtest.h>

#include <string>

#include "native/toml/toml.hpp"

namespace velmar::toml {
namespace {

// Lines and columns count from 1, and columns count characters, not bytes: after the two Chinese
// characters in quotes the stray control character is at column 10, though it is the 14th byte. A
// bad escape is reported at its backslash, an integer out of range at its first digit.
TEST(TomlRead, ErrorsNameLineColumnAndProblem) {
  struct Case {
    const char* input;
    const char* error;
  };
  const Case cases[] = {
      {"a = 1\na = 2\n", "line 2, column 1: key \"a\" is defined more than once"},
      {"[t]\nx = 1\n[t]\n", "line 3, column 1: table \"t\" is defined more than once"},
      {"a = \"x\n", "line 1, column 5: unterminated string"},
      {"a = 01\n", "line 1, column 5: leading zeros are not allowed"},
      {"a = 9223372036854775808\n", "line 1, column 5: integer out of range"},
      {"a = 1979-02-29\n", "line 1, column 5: invalid date or time"},
      {"a = \"\\x41\"\n", "line 1, column 6: invalid escape sequence"},
      {"a = 1 b = 2\n", "line 1, column 7: unexpected text after the value"},
      {"a = {x = 1}\n[a]\n", "line 2, column 1: cannot define table \"a\": it is already an inline table"},
      {"[a]\nb.c = 1\n[a.b]\n",
       "line 3, column 1: cannot define table \"b\": it is already a table defined by dotted keys"},
      {"a = [1]\n[[a]]\n", "line 2, column 1: cannot define array of tables \"a\": it is already a value"},
      {"中文 = 1\n", "line 1, column 1: expected a key"},
      {"k = \"中文\" \x01\n", "line 1, column 10: unexpected text after the value"},
      {"a = 1\r\nb = \xff\r\n", "line 2, column 5: invalid UTF-8"},
      {"a = 1\rb = 2\n", "line 1, column 6: carriage return without line feed"},
      {"x = { a = 1,\n b = 2 }\n", "line 1, column 13: unexpected line break, expected a key"},
  };
  for (const Case& c : cases) {
    auto doc = Document::parse(c.input);
    // Stops here if an input parses, because there would be no error text to compare.
    ASSERT_FALSE(doc) << c.input;
    EXPECT_EQ(doc.error(), c.error) << c.input;
  }
}

// With position_only the line and column stay the same but names from the document are left out,
// so the message can be shown without giving away its content. The word "secret" stands in each
// input as a key, a table name or a string.
TEST(TomlRead, ErrorsWithPositionOnlyRepeatNoText) {
  struct Case {
    const char* input;
    const char* error;
  };
  const Case cases[] = {
      {"secret = 1\nsecret = 2\n", "line 2, column 1: key is defined more than once"},
      {"[secret]\nx = 1\n[secret]\n", "line 3, column 1: table is defined more than once"},
      {"secret = 1\n[secret.x]\n", "line 2, column 1: key is already defined as a value, not a table"},
      {"secret = {x = 1}\n[secret.y]\n", "line 2, column 1: inline table cannot be extended"},
      {"secret = {x = 1}\n[secret]\n", "line 2, column 1: cannot define table: it is already an inline table"},
      {"secret = [1]\n[[secret]]\n", "line 2, column 1: cannot define array of tables: it is already a value"},
      {"[a]\nsecret.c = 1\n[a.secret]\n",
       "line 3, column 1: cannot define table: it is already a table defined by dotted keys"},
      {"secret = 1\nsecret.y = 2\n", "line 2, column 1: cannot add keys to a key: it is already a value"},
      {"a = \"secret\n", "line 1, column 5: unterminated string"},
  };
  for (const Case& c : cases) {
    auto doc = Document::parse(std::string(c.input), ErrorDetail::position_only);
    ASSERT_FALSE(doc) << c.input;
    EXPECT_EQ(doc.error(), c.error) << c.input;
    // Looks for the word directly, so the check still holds if someone changes an expected message
    // and lets the name back in.
    EXPECT_EQ(doc.error().find("secret"), std::string::npos);
  }
}

TEST(TomlRead, NestingIsBoundedWithoutExhaustingTheStack) {
  // A parser that recursed once per bracket without a limit would run out of stack here, so the
  // depth must be checked on the way down.
  std::string deep_array = "a = " + std::string(100000, '[') + std::string(100000, ']') + "\n";
  std::string deep_inline;
  // These tables are never closed, so the depth error must come before the missing ends are
  // noticed.
  for (int i = 0; i < 100000; ++i) deep_inline += "{b=";
  std::string long_header = "[" + std::string(100000, 'a') + "]\n";
  std::string deep_header = "[a";
  // Dotted parts count as levels too, both in a header and in a key, although they need no
  // brackets.
  for (int i = 0; i < 50000; ++i) deep_header += ".a";
  deep_header += "]\n";
  std::string deep_key = "a";
  for (int i = 0; i < 50000; ++i) deep_key += ".a";
  deep_key += " = 1\n";
  for (const std::string& input : {deep_array, "a = " + deep_inline, deep_header, deep_key}) {
    auto doc = Document::parse(input);
    ASSERT_FALSE(doc);
    EXPECT_NE(doc.error().find("nest too deeply"), std::string::npos) << doc.error();
  }
  // Equally long but only one level deep: the limit is on nesting, not on length.
  EXPECT_TRUE(Document::parse(long_header));
  // The key is the first level, its arrays the others.
  std::string fine = "a = " + std::string(max_depth - 1, '[') + std::string(max_depth - 1, ']') + "\n";
  EXPECT_TRUE(Document::parse(fine)) << "arrays up to the limit are read";
  // One array more than the case above. With the key as the first level this makes max_depth + 1
  // levels, the smallest depth that must be refused.
  std::string too_deep = "a = " + std::string(max_depth, '[') + std::string(max_depth, ']') + "\n";
  EXPECT_FALSE(Document::parse(too_deep));
}

TEST(TomlRead, KeepsByteOrderMarkAndLineEndings) {
  const std::string inputs[] = {
      "\xEF\xBB\xBF"
      "a = 1\r\n[t]  # c\r\n\r\nb = '''\r\nx\r\n'''\r\n",
      "\xEF\xBB\xBF",
      "",
      "  # only a comment",
      "a = [\n  1, # one\n  2,\n]\nb = { c = 1 , d.e = \"x\" }",
  };
  // Printing an unedited document must return its exact bytes. The inputs cover a mark with
  // nothing after it, an empty file, a last line without a break, and a trailing comma with
  // comments inside an array.
  for (const std::string& input : inputs) {
    auto doc = Document::parse(input);
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(doc->print(), input);
  }
  auto crlf = Document::parse("s = \"\"\"\r\nx\r\ny\"\"\"\r\n");
  ASSERT_TRUE(crlf);
  // The value differs from the source text: the break right after the opening quotes is dropped
  // and the inner CRLF reads as a single line feed.
  EXPECT_EQ(crlf->root().get("s")->as_string(), "x\ny");
}

TEST(TomlRead, TablesKnowTheirKind) {
  // Each way of writing a table appears once: dotted keys, an inline table, a header, a parent
  // implied by a header, and array elements.
  auto doc = Document::parse(
      "top = 1\n"
      "d.x = 1\n"
      "i = { y = 2 }\n"
      "[a.b]\n"
      "[[arr]]\n"
      "n = 1\n"
      "[[arr]]\n"
      "n = 2\n");
  ASSERT_TRUE(doc) << doc.error();
  Table root = doc->root();
  EXPECT_EQ(root.kind(), TableKind::root);
  // Keys come in the order they first appear, and "a" is listed although only [a.b] is written.
  EXPECT_EQ(root.keys(), (std::vector<std::string>{"top", "d", "i", "a", "arr"}));
  EXPECT_EQ(root.find_table("d")->kind(), TableKind::dotted);
  EXPECT_EQ(root.find_table("i")->kind(), TableKind::inline_table);
  EXPECT_EQ(root.find_table("a")->kind(), TableKind::implicit);
  EXPECT_EQ(root.find_table("a")->find_table("b")->kind(), TableKind::standard);
  // A key that holds something other than a table gives no result.
  EXPECT_FALSE(root.find_table("top"));
  auto arr = root.get("arr");
  ASSERT_EQ(arr->kind(), Kind::array_of_tables);
  ASSERT_EQ(arr->size(), 2U);
  EXPECT_EQ(arr->at(1).as_table().kind(), TableKind::array_element);
  EXPECT_EQ(arr->at(1).as_table().get("n")->as_integer(), 2);
  EXPECT_EQ(root.get("i")->raw(), "{ y = 2 }");
  EXPECT_EQ(root.get("top")->raw(), "1");
  auto commented = Document::parse("a = [ # c\n  1 , 2 ] # t\n");
  ASSERT_TRUE(commented);
  // The raw text of an element leaves out the spaces and comments around it.
  EXPECT_EQ(commented->root().get("a")->at(0).raw(), "1");
  // The comment inside the brackets is part of the value's text, the one after the closing bracket
  // is not.
  EXPECT_EQ(commented->root().get("a")->raw(), "[ # c\n  1 , 2 ]");
}

}  // namespace
}  // namespace velmar::toml
