/*
 * Builds shape trees and checks JSON values against them. The builders tag a Shape with its kind
 * and hang its children in `parts`, and the two recursive walks below follow those children.
 * mismatch_at descends shape and value together, extending a path as it goes, and stops at the
 * first difference, which kind_words puts into words. collect_named walks the shape alone.
 */
#include "native/support/shape.hpp"

#include <algorithm>

namespace velmar {

namespace shape {

namespace {

Shape of(ShapeKind kind) {
  Shape s;
  s.kind = kind;
  return s;
}

}  // namespace

Shape nothing() { return of(ShapeKind::nothing); }
Shape string() { return of(ShapeKind::string); }
Shape number() { return of(ShapeKind::number); }
Shape boolean() { return of(ShapeKind::boolean); }
Shape gateway() { return of(ShapeKind::gateway); }

Shape choice(std::vector<std::string> words) {
  Shape s = of(ShapeKind::choice);
  s.words = std::move(words);
  return s;
}

Shape array(Shape element) {
  Shape s = of(ShapeKind::array);
  s.parts.push_back(std::make_shared<const Shape>(std::move(element)));
  return s;
}

Shape nullable(Shape value) {
  Shape s = of(ShapeKind::nullable);
  s.parts.push_back(std::make_shared<const Shape>(std::move(value)));
  return s;
}

// Names and shapes are pushed in step, so words[i] always belongs to parts[i]; mismatch_at depends
// on that pairing.
Shape record(const std::vector<std::pair<std::string, Shape>>& members) {
  Shape s = of(ShapeKind::record);
  for (const auto& [member, member_shape] : members) {
    s.words.push_back(member);
    s.parts.push_back(std::make_shared<const Shape>(member_shape));
  }
  return s;
}

Shape named(std::string name, std::string description, Shape record) {
  Shape s = of(ShapeKind::named);
  s.name = std::move(name);
  s.description = std::move(description);
  s.parts.push_back(std::make_shared<const Shape>(std::move(record)));
  return s;
}

}  // namespace shape

namespace {

// Shapes are declared in code, a few levels deep.
std::string kind_words(const Shape& s) {  // NOLINT(misc-no-recursion)
  switch (s.kind) {
    case ShapeKind::undeclared:
      return "a declared shape";
    case ShapeKind::nothing:
      return "null";
    case ShapeKind::string:
      return "string";
    case ShapeKind::number:
      return "number";
    case ShapeKind::boolean:
      return "boolean";
    case ShapeKind::choice:
      return "one of the allowed strings";
    case ShapeKind::gateway:
      return "JSON";
    case ShapeKind::array:
      return "array";
    case ShapeKind::nullable:
      // A nullable string reads "string or null"; a nullable named record gives its name in place
      // of "string".
      return kind_words(s.part(0)) + " or null";
    case ShapeKind::record:
      return "object";
    case ShapeKind::named:
      return s.name;
  }
  return "?";
}

// Shapes are declared in code, a few levels deep; a value is walked as deep
// as its shape goes, no deeper.
std::optional<std::string> mismatch_at(const Shape& s, const OrderedJson& v,  // NOLINT(misc-no-recursion)
                                       const std::string& at) {
  auto expected = [&]() -> std::optional<std::string> { return at + ": " + kind_words(s); };
  switch (s.kind) {
    case ShapeKind::undeclared:
      return expected();
    case ShapeKind::nothing:
      return v.is_null() ? std::nullopt : expected();
    case ShapeKind::string:
      return v.is_string() ? std::nullopt : expected();
    case ShapeKind::number:
      return v.is_number() ? std::nullopt : expected();
    case ShapeKind::boolean:
      return v.is_boolean() ? std::nullopt : expected();
    case ShapeKind::choice:
      // The is_string test comes first because get<std::string>() throws on a value of another
      // type.
      if (v.is_string() && std::find(s.words.begin(), s.words.end(), v.get<std::string>()) != s.words.end()) {
        return std::nullopt;
      }
      return expected();
    case ShapeKind::gateway:
      return std::nullopt;
    case ShapeKind::array:
      if (!v.is_array()) return expected();
      // An empty array conforms whatever its element shape. Otherwise the index joins the path, so
      // a bad second element of "$" is reported at "$[1]".
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (auto found = mismatch_at(s.part(0), v[i], at + "[" + std::to_string(i) + "]")) return found;
      }
      return std::nullopt;
    case ShapeKind::nullable: {
      if (v.is_null()) return std::nullopt;
      auto inner = mismatch_at(s.part(0), v, at);
      // A value of the wrong kind here was neither the value nor null.
      if (inner && inner->starts_with(at + ": ")) return expected();
      // The inner mismatch lies deeper, for example "$.version: missing" when `at` is "$". It is
      // kept as it is, since it tells more than "or null" at this level would.
      return inner;
    }
    case ShapeKind::record:
      if (!v.is_object()) return expected();
      for (std::size_t i = 0; i < s.words.size(); ++i) {
        const std::string member = at + "." + s.words[i];
        auto it = v.find(s.words[i]);
        // A nullable member must still be present: null conforms, an absent name does not. Members
        // are checked in declared order, so the first faulty one in the shape is reported,
        // wherever it stands in the value.
        if (it == v.end()) return member + ": missing";
        if (auto found = mismatch_at(s.part(i), *it, member)) return found;
      }
      return std::nullopt;
    // The name adds nothing to the path, and a value that is not an object is reported as "object"
    // rather than by the record's name.
    case ShapeKind::named:
      return mismatch_at(s.part(0), v, at);
  }
  return expected();
}

}  // namespace

// Shapes are declared in code, a few levels deep.
void collect_named(const Shape& shape, std::vector<Shape>& out) {  // NOLINT(misc-no-recursion)
  // Parts go first, so a record lands in `out` after the records it refers to. Unnamed shapes are
  // walked through but not added themselves.
  for (const auto& part : shape.parts) collect_named(*part, out);
  if (shape.kind != ShapeKind::named) return;
  // Only names are compared: of two shapes with the same name, the one met first stays.
  auto known = std::find_if(out.begin(), out.end(), [&](const Shape& n) { return n.name == shape.name; });
  if (known == out.end()) out.push_back(shape);
}

std::optional<std::string> shape_mismatch(const Shape& shape, const OrderedJson& value) {
  return mismatch_at(shape, value, "$");
}

}  // namespace velmar
