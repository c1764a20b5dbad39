// A type's one wire description, read twice: the JSON its values are
// written in and the shape the interface checks them against. A small record
// of every kind of member shows both, and that they agree.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "native/support/i18n.hpp"
#include "native/support/wire_json.hpp"

namespace velmar::wire {
namespace {

enum class Colour { red, blue };
constexpr auto wire_description(Of<Colour> /*tag*/) {
  return choice<Colour>({{Colour::red, "red"}, {Colour::blue, "blue"}});
}

struct Part {
  std::string id;
  int count = 0;
};
constexpr auto wire_description(Of<Part> /*tag*/) {
  return record("Part", "A part.", member("id", &Part::id), member("count", &Part::count));
}

struct Sample {  // NOLINT(bugprone-exception-escape): a test record, built once per case
  Part part;
  std::optional<std::string> note;
  std::vector<Part> list;
  Colour colour = Colour::red;
  Json extra;
  bool flag = false;
};
// A member worked out when it is written, by a function.
std::string label_of(const Sample& sample) { return sample.part.id + "!"; }
constexpr auto wire_description(Of<Sample> /*tag*/) {
  return record("Sample", "A sample of every kind of member.", all_of(&Sample::part), member("note", &Sample::note),
                member("list", &Sample::list), member("colour", &Sample::colour), member("extra", &Sample::extra),
                member("flag", &Sample::flag), member("label", &label_of),
                member("size", [](const Sample& s) { return s.list.size(); }));
}

// An unnamed record is written out where it is used.
struct Answer {
  Colour colour = Colour::blue;
};
constexpr auto wire_description(Of<Answer> /*tag*/) { return fields(member("colour", &Answer::colour)); }

TEST(Wire, WritesTheMembersInTheirOrder) {
  // Filled member by member: GCC 12 at -O3 warns falsely (maybe-uninitialized)
  // about the aggregate form of this record.
  Sample sample;
  sample.part = Part{"a", 2};
  sample.list.push_back(Part{"b", 3});
  sample.colour = Colour::blue;
  sample.extra = Json{{"z", 1}, {"a", 2}};
  sample.flag = true;
  EXPECT_EQ(to_json(sample).dump(), R"({"id":"a","count":2,"note":null,"list":[{"id":"b","count":3}],"colour":"blue",)"
                                    R"("extra":{"a":2,"z":1},"flag":true,"label":"a!","size":1})");
  EXPECT_EQ(to_json(Answer{}).dump(), R"({"colour":"blue"})");
  EXPECT_EQ(to_json(std::optional<Part>{}).dump(), "null");
}

TEST(Wire, DeclaresTheShapeOfWhatItWrites) {
  const Shape sample = shape_of<Sample>();
  ASSERT_EQ(sample.kind, ShapeKind::named);
  EXPECT_EQ(sample.name, "Sample");
  EXPECT_EQ(sample.description, "A sample of every kind of member.");
  const Shape& fields = sample.part(0);
  EXPECT_EQ(fields.words,
            (std::vector<std::string>{"id", "count", "note", "list", "colour", "extra", "flag", "label", "size"}));
  const std::vector<ShapeKind> kinds{ShapeKind::string,  ShapeKind::number, ShapeKind::nullable,
                                     ShapeKind::array,   ShapeKind::choice, ShapeKind::gateway,
                                     ShapeKind::boolean, ShapeKind::string, ShapeKind::number};
  ASSERT_EQ(fields.parts.size(), kinds.size());
  for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(fields.part(i).kind, kinds[i]) << fields.words[i];
  EXPECT_EQ(fields.part(3).part(0).name, "Part");
  EXPECT_EQ(fields.part(4).words, (std::vector<std::string>{"red", "blue"}));
  EXPECT_EQ(shape_of<Answer>().kind, ShapeKind::record);
  // Built once: every use of a record shares its shape.
  EXPECT_EQ(&shape_of<Part>().part(0), &fields.part(3).part(0).part(0));

  const std::vector<Sample> samples{
      {},
      {{"a", 2}, "n", {{"b", 3}, {"c", 4}}, Colour::blue, nullptr, true},
      {{"", -1}, std::nullopt, {}, Colour::red, Json::array({1, "x"}), false},
  };
  for (const Sample& value : samples) {
    const OrderedJson written = to_json(value);
    EXPECT_EQ(shape_mismatch(sample, written), std::nullopt) << written.dump();
  }
}

// JSON text is UTF-8: bytes that are not are replaced as they are written,
// so no answer fails when it is sent.
TEST(Wire, TextThatIsNotUtf8IsReplaced) {
  const OrderedJson written =
      to_json(Part{"a\xff"
                   "b",
                   0});
  EXPECT_EQ(written.at("id"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_NO_THROW((void)written.dump());
  EXPECT_EQ(to_json(std::string_view("ok")).dump(), R"("ok")");
}

TEST(Wire, ChoicesGoBothWays) {
  constexpr auto colours = description<Colour>();
  EXPECT_EQ(colours.word(Colour::blue), "blue");
  EXPECT_EQ(colours.value("red"), Colour::red);
  EXPECT_EQ(colours.value("green"), std::nullopt);
  EXPECT_EQ(i18n::code(i18n::Language::en), "en");
  EXPECT_EQ(i18n::from_code("zh"), i18n::Language::zh);
  EXPECT_EQ(i18n::from_code("EN"), std::nullopt);
  EXPECT_EQ(to_json(i18n::Language::zh).dump(), R"("zh")");
}

}  // namespace
}  // namespace velmar::wire
