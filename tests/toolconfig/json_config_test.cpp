// Reading, writing and header stripping of the tools' JSON files.

#include "native/toolconfig/json_config.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <random>

#include "native/toolconfig/replace.hpp"
#include "tests/toolconfig/support.hpp"

namespace velmar::toolconfig {
namespace {

// The two texts differ on purpose in spacing, key order, escapes and number spelling, since
// parsing and writing together normalise all of these.
struct PrettyCase {
  const char* input;     // JSON text read as the tools' files are
  const char* expected;  // the written form
};

class PrettyJson : public ::testing::TestWithParam<PrettyCase> {};

TEST_P(PrettyJson, WritesTheDescribedForm) {
  const PrettyCase& c = GetParam();
  auto text = write_pretty_json(Json::parse(c.input));
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, c.expected);
}

// The number cases sit on the edges. 18446744073709551615 is the largest unsigned 64-bit value and
// stays an integer, as does 9223372036854775808; -9223372036854775809 is one below the signed
// minimum and turns into a float, losing digits. Floats switch to an exponent between 1e15 and
// 1e16, and between 0.00001 and 0.000001. A whole float keeps ".0", so 1e3 becomes 1000.0 and
// reads back as a float.
INSTANTIATE_TEST_SUITE_P(
    Forms, PrettyJson,
    ::testing::Values(
        PrettyCase{"{}", "{}"}, PrettyCase{R"({"b":[],"a":{}})", "{\n  \"a\": {},\n  \"b\": []\n}"},
        // Sorted by bytes at every level, arrays keep their order.
        PrettyCase{R"({"z":{"b":1,"B":2,"a":[3,{"y":1,"x":2}]},"A":null,"é":true,"_":false})",
                   "{\n  \"A\": null,\n  \"_\": false,\n  \"z\": {\n    \"B\": 2,\n    \"a\": [\n      3,\n      {\n"
                   "        \"x\": 2,\n        \"y\": 1\n      }\n    ],\n    \"b\": 1\n  },\n  \"é\": true\n}"},
        // Escapes: quote, backslash, the five named controls, other controls
        // as \u00xx in lower case; slash, DEL and non-ASCII unchanged.
        PrettyCase{R"({"s":"\"\\\/\b\f\n\r\t\u0001\u001f\u001B\u007f é 中 😀 \u3000"})",
                   "{\n  \"s\": \"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\\u001b\x7f é 中 😀 \u3000\"\n}"},
        PrettyCase{R"({"k\n\u0000":"v"})", "{\n  \"k\\n\\u0000\": \"v\"\n}"},
        // Numbers: integers as read, floats in their shortest form.
        PrettyCase{R"({"a":1.50,"b":1e3,"c":-0.0,"d":0,"e":-5,"f":1E+2,"g":0.1,"h":123456.789})",
                   "{\n  \"a\": 1.5,\n  \"b\": 1000.0,\n  \"c\": -0.0,\n  \"d\": 0,\n  \"e\": -5,\n"
                   "  \"f\": 100.0,\n  \"g\": 0.1,\n  \"h\": 123456.789\n}"},
        PrettyCase{
            R"({"a":18446744073709551615,"b":-9223372036854775808,"c":9223372036854775808,"d":-9223372036854775809})",
            "{\n  \"a\": 18446744073709551615,\n  \"b\": -9223372036854775808,\n"
            "  \"c\": 9223372036854775808,\n  \"d\": -9.223372036854776e18\n}"},
        PrettyCase{R"({"a":1e15,"b":1e16,"c":0.0001,"d":0.00001,"e":1.5e300,"f":-2.5e-7,"g":1e-300,"h":0.000001})",
                   "{\n  \"a\": 1000000000000000.0,\n  \"b\": 1e16,\n  \"c\": 0.0001,\n  \"d\": 0.00001,\n"
                   "  \"e\": 1.5e300,\n  \"f\": -2.5e-7,\n  \"g\": 1e-300,\n  \"h\": 1e-6\n}"}),
    // Named by place: the printed value would change from run to run.
    [](const auto& case_info) { return "form_" + std::to_string(case_info.index); });

TEST(PrettyJsonFailure, InvalidUtf8IsADescriptionNotAnException) {
  Json root = Json::object();
  // The literal is split because c and d are hex digits: written as one piece, \xffcd would be
  // taken as a single escape.
  root["env"]["token"] = std::string(
      "ab\xff"
      "cd");
  auto text = write_pretty_json(root);
  ASSERT_FALSE(text);
  // The index counts bytes within the offending string, not within the document: a and b are 0 and
  // 1.
  EXPECT_EQ(text.error(), "invalid UTF-8 byte at index 2: 0xFF");

  // Keys are checked as well as values. 0xC3 opens a two-byte character, so on its own it is
  // incomplete, and the error points at that opening byte.
  Json key_root = Json::object();
  key_root[std::string("\xc3")] = 1;
  EXPECT_EQ(write_pretty_json(key_root).error(), "invalid UTF-8 byte at index 0: 0xC3");
}

TEST(PrettyJsonFailure, PathologicalNestingIsRefusedNotACrash) {
  auto nested = [](std::size_t levels) {
    return "{\"a\":" + std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  // The enclosing object is a level too: 999 arrays make exactly 1000 levels, which still passes.
  EXPECT_TRUE(write_pretty_json(Json::parse(nested(999))));
  auto deep = write_pretty_json(Json::parse(nested(200'000)));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "nesting deeper than 1000 levels");
}

// A file's text rendered again, within a bound it does not reach.
std::string rendered_again(const std::string& text) {
  auto document = parse_json_document(text);
  EXPECT_TRUE(document) << document.error();
  if (!document) return {};
  auto rendered = render_json(*document, "failed: ", TextBound{std::size_t{1} << 30U, "too long"});
  EXPECT_TRUE(rendered) << rendered.error();
  return rendered ? *rendered : std::string();
}

TEST(KeptNumbers, EachNumberKeepsItsTextByItsPlace) {
  const PrettyCase cases[] = {
      {R"({"b":[1.50,-0,{"c":1e3}],"a":1E+02})",
       "{\n  \"a\": 1E+02,\n  \"b\": [\n    1.50,\n    -0,\n    {\n      \"c\": 1e3\n    }\n  ]\n}"},
      // Of a repeated member the last counts, its number's text too.
      {R"({"a":1.50,"a":1.5})", "{\n  \"a\": 1.5\n}"},
      {R"({"a":{"b":2.50},"a":{"c":1}})", "{\n  \"a\": {\n    \"c\": 1\n  }\n}"},
      {R"({"a":1,"a":-0})", "{\n  \"a\": -0\n}"},
      // Names that a JSON pointer escapes keep their numbers apart.
      {R"({"a/b":1.50,"a~1b":2.50,"a":{"b":3.50},"~":-0.000})",
       "{\n  \"a\": {\n    \"b\": 3.50\n  },\n  \"a/b\": 1.50,\n  \"a~1b\": 2.50,\n  \"~\": -0.000\n}"},
      // Digits, a "-" or an "e" inside strings are no numbers.
      {R"({"s-1":"-1e5 \" 2.0","t":[ "[-0]" , 3.0e0 ]})",
       "{\n  \"s-1\": \"-1e5 \\\" 2.0\",\n  \"t\": [\n    \"[-0]\",\n    3.0e0\n  ]\n}"},
  };
  for (const PrettyCase& c : cases) EXPECT_EQ(rendered_again(c.input), c.expected) << c.input;
}

TEST(KeptNumbers, ANumberChangedOrMovedIsWrittenAsTheWriterPrintsIt) {
  auto document = parse_json_document(std::string(R"({"a":1.50,"b":[1.50,2.50],"c":-0,"d":1e3,"e":1e3})"));
  ASSERT_TRUE(document) << document.error();
  Json& root = document->root;
  root["a"] = 2.5;                 // another value
  root["b"].erase(0);              // 2.50 moves to where 1.50 was
  root["c"] = 0.0;                 // -0 read as the integer 0: another type now
  root["d"] = std::int64_t{1000};  // the same number, another type
  auto rendered = render_json(*document, "", TextBound{std::size_t{1} << 20U, "too long"});
  ASSERT_TRUE(rendered) << rendered.error();
  EXPECT_EQ(*rendered, "{\n  \"a\": 2.5,\n  \"b\": [\n    2.5\n  ],\n  \"c\": 0.0,\n  \"d\": 1000,\n  \"e\": 1e3\n}");
}

// Random JSON objects as text: nested objects and arrays, repeated member
// names, strings of characters that are written escaped, and numbers in the
// forms files hold them.
class DocumentMaker {
 public:
  explicit DocumentMaker(std::uint32_t seed) : random_(seed) {}

  std::string object(int depth) {  // NOLINT(misc-no-recursion): bounded by `depth`
    std::string out = "{";
    const std::size_t members = pick(5);
    for (std::size_t i = 0; i < members; ++i) {
      if (i > 0) out += ',';
      out += '"';
      out += kKeys.at(pick(kKeys.size()));
      out += "\":";
      out += value(depth - 1);
    }
    return out + "}";
  }

 private:
  static constexpr std::array<std::string_view, 6> kKeys{"a", "b", "a/b", "~", "k\\n", "é"};
  static constexpr std::array<std::string_view, 12> kNumbers{"0",
                                                             "-0",
                                                             "1.50",
                                                             "1e3",
                                                             "1E+02",
                                                             "-1.0e-7",
                                                             "12345678901234567890123456789",
                                                             "42",
                                                             "-3",
                                                             "0.1",
                                                             "5e-324",
                                                             "18446744073709551615"};
  static constexpr std::array<std::string_view, 7> kPieces{"a", "\\n", "\\u0001", "é", "\\\"", "x/y", "~1"};

  std::size_t pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_); }

  std::string value(int depth) {  // NOLINT(misc-no-recursion)
    switch (pick(depth > 0 ? 6 : 4)) {
      case 0: {
        std::string out = "\"";
        for (std::size_t n = pick(6); n > 0; --n) out += kPieces.at(pick(kPieces.size()));
        return out + "\"";
      }
      case 1:
        return std::string(kNumbers.at(pick(kNumbers.size())));
      case 2:
        return pick(2) == 0 ? "true" : "null";
      case 3:
        return "[]";
      case 4: {
        std::string out = "[";
        for (std::size_t n = pick(4); n > 0; --n) out += value(depth - 1) + (n > 1 ? "," : "");
        return out + "]";
      }
      default:
        return object(depth);
    }
  }

  std::mt19937 random_;
};

// Whatever the bound, a rendered text is never longer than it: within it the
// text is the whole text, past it the refusal. And what is rendered reads
// back as the same value and renders again to the same text.
TEST(BoundedRendering, NoTextPassesItsBound) {
  DocumentMaker maker(20'260'611U);
  constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();
  for (int round = 0; round < 400; ++round) {
    const std::string text = maker.object(6);
    auto document = parse_json_document(text);
    ASSERT_TRUE(document) << document.error() << "\n" << text;
    auto full = render_json(*document, "", TextBound{kUnbounded, "too long"});
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(Json::parse(*full), document->root) << text;
    EXPECT_EQ(rendered_again(*full), *full) << text;
    const std::size_t size = full->size();
    for (const std::size_t bound : {std::size_t{0}, std::size_t{1}, size / 3, size / 2, size - 1, size, size + 1}) {
      auto bounded = render_json(*document, "failed: ", TextBound{bound, "too long"});
      if (size <= bound) {
        ASSERT_TRUE(bounded) << bounded.error();
        EXPECT_EQ(*bounded, *full);
      } else {
        ASSERT_FALSE(bounded) << bound << "\n" << text;
        EXPECT_EQ(bounded.error(), "too long");
      }
    }
  }
}

// A long string of characters written escaped stops at the bound too.
TEST(BoundedRendering, AnEscapedStringStopsAtTheBound) {
  JsonDocument document{Json::object(), {}};
  document.root["s"] = std::string(std::size_t{1} << 20U, '\x01');  // written six bytes each
  auto bounded = render_json(document, "", TextBound{std::size_t{2} << 20U, "too long"});
  ASSERT_FALSE(bounded);
  EXPECT_EQ(bounded.error(), "too long");
  auto whole = render_json(document, "", TextBound{std::size_t{7} << 20U, "too long"});
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->size(), (std::size_t{6} << 20U) + 13U);
}

// Names that differ only in letter case are separate JSON keys, so several may have to go from one
// object. The kept entries show that the whole name is compared: neither a trailing blank nor a
// longer name ending in Authorization matches.
TEST(StripAuthHeaders, RemovesEveryLetterCaseOfTheTwoNamesOnly) {
  Json headers = {{"Authorization", "Bearer a"},
                  {"AUTHORIZATION", "b"},
                  {"X-OpenAI-Actor-Authorization", "c"},
                  {"x-openai-actor-authorization", "d"},
                  {"authorization ", "kept: trailing blank"},
                  {"Proxy-Authorization", "kept"},
                  {"X-Other", "kept"}};
  strip_auth_headers(headers);
  // The extra parentheses are needed because braces do not shield commas from the macro, which
  // would otherwise see more than two arguments.
  EXPECT_EQ(headers,
            (Json{{"authorization ", "kept: trailing blank"}, {"Proxy-Authorization", "kept"}, {"X-Other", "kept"}}));
}

// By Unicode rules a dotless i upper-cases to a plain I, so a comparison using them would take the
// first refused name for the real header.
TEST(AuthLikeHeader, NonAsciiLettersAreNotFolded) {
  EXPECT_TRUE(is_auth_like_header("aUtHoRiZaTiOn"));
  // "ı" (dotless i) and the Kelvin sign must not count as ASCII letters.
  EXPECT_FALSE(is_auth_like_header("authorızation"));
  EXPECT_FALSE(is_auth_like_header("authorization\xE2\x84\xAA"));
}

struct LoadCase {
  const char* name;
  // Unset and empty are different cases: an absent file loads successfully, while an empty one is
  // a parse error.
  std::optional<std::string> content;  // unset: no file
  std::string expected;                // "" for success
};

class LoadJson : public ::testing::TestWithParam<LoadCase> {};

// A JSON file as the writers load it: read, then parsed.
Result<Json> load(platform::FileSystem& fs, const std::string& file) {
  auto content = read_existing_config(fs, file);
  if (!content) return fail(content.error());
  return parse_json_object(*content);
}

TEST_P(LoadJson, ParsesOrRefuses) {
  testing::MemoryHome disk;
  const std::string file = disk.home + "/c.json";
  if (GetParam().content) disk.write(file, *GetParam().content);
  auto loaded = load(disk.fs, file);
  if (GetParam().expected.empty()) {
    ASSERT_TRUE(loaded) << loaded.error();
  } else {
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), GetParam().expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadJson,
    ::testing::Values(
        LoadCase{"absent", std::nullopt, ""}, LoadCase{"object", R"({"a":1})", ""},
        LoadCase{
            "empty", "",
            "现有 JSON 配置无法解析，未进行覆盖：parse error at line 1, column 1: syntax error while parsing value "
            "- unexpected end of input; expected '[', '{', or a literal"},
        LoadCase{"comment", "{\n  // note\n  \"a\": 1\n}",
                 "现有 JSON 配置无法解析，未进行覆盖：parse error at line 2, column 3: syntax error while parsing "
                 "object key - invalid literal; expected string literal"},
        LoadCase{"trailing comma", "{\"a\": 1,\n}",
                 "现有 JSON 配置无法解析，未进行覆盖：parse error at line 2, column 1: syntax error while parsing "
                 "object key - unexpected '}'; expected string literal"},
        LoadCase{"array root", "[1]", "现有 JSON 配置不是对象，未进行覆盖"},
        LoadCase{"string root", "\"x\"", "现有 JSON 配置不是对象，未进行覆盖"},
        LoadCase{"not UTF-8", "{\"a\":\"\xff\"}", "读取配置失败：stream did not contain valid UTF-8"}),
    [](const auto& case_info) {
      // GoogleTest accepts only letters, digits and underscores in these names, so "not UTF-8"
      // becomes not_UTF_8.
      std::string n = case_info.param.name;
      for (char& c : n) {
        if (c == ' ' || c == '-') c = '_';
      }
      return n;
    });

TEST(LoadJsonFile, AFolderInItsPlaceIsRefused) {
  testing::MemoryHome disk;
  disk.write(disk.home + "/c.json/inside", "x");
  auto loaded = load(disk.fs, disk.home + "/c.json");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "现有配置不是普通文件，未进行覆盖");
}

}  // namespace
}  // namespace velmar::toolconfig
