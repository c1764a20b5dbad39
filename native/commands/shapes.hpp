#pragma once
// The shapes of the commands' answers, in a small language: null (no
// answer), strings, numbers, booleans, a string from a fixed set, gateway JSON
// (any value, which the interface reads leniently), arrays, a value or null,
// records with named members, and the named records below (ToolStatus,
// ToolActionResult, ...). Each command declares its answer's shape in the
// command table; the interface's module of the commands is printed from it,
// with a checker for every answer.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "native/support/json.hpp"

namespace velmar::commands {

enum class ShapeKind {
  undeclared,  // a command that has not declared its answer (the table's tests refuse it)
  nothing,     // null
  string,
  number,
  boolean,
  choice,    // one of the strings in `words`
  gateway,   // any JSON value, passed on from the gateway
  array,     // of parts[0]
  nullable,  // parts[0] or null
  record,    // an object with the members words[i] of shape parts[i] (others are ignored)
  named,     // the named record `name`
};

// A shape's parts are shared, not copied: copying a shape copies no shape.
struct Shape {
  ShapeKind kind = ShapeKind::undeclared;
  std::string name;
  std::vector<std::string> words;
  std::vector<std::shared_ptr<const Shape>> parts;

  [[nodiscard]] const Shape& part(std::size_t i) const { return *parts.at(i); }
};

namespace shape {

Shape nothing();
Shape string();
Shape number();
Shape boolean();
Shape choice(std::vector<std::string> words);
Shape gateway();
Shape array(Shape element);
Shape nullable(Shape value);
Shape record(const std::vector<std::pair<std::string, Shape>>& members);
Shape named(std::string name);

}  // namespace shape

// A record the answers share, under its name.
struct NamedShape {
  std::string name;
  std::string description;
  Shape shape;  // a record
};

// Every named record, in the order the interface's module declares them.
const std::vector<NamedShape>& named_shapes();
const NamedShape* find_named_shape(std::string_view name);

// Where `value` first differs from `shape`, as a path and what was expected
// ("$[0].version: string or null"); nothing when it conforms.
std::optional<std::string> shape_mismatch(const Shape& shape, const OrderedJson& value);

}  // namespace velmar::commands
