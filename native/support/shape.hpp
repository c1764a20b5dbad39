#pragma once
// The shapes of what the native side hands the page (the commands' answers,
// the events' payloads), in a small language: null (no answer), strings,
// numbers, booleans, a string from a fixed set, gateway JSON (any value,
// which the interface reads leniently), arrays, a value or null, records with
// named members, and named records (ToolStatus, ToolActionResult, ...). A
// record's shape comes from its wire description (wire.hpp), so it is the
// shape its JSON is written in; the interface's module of the commands is
// printed from the shapes, with a checker for every answer and payload.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "native/support/json.hpp"

namespace velmar {

enum class ShapeKind {
  undeclared,  // a value that has not declared its shape (the table's tests refuse it)
  nothing,     // null
  string,
  number,
  boolean,
  choice,    // one of the strings in `words`
  gateway,   // any JSON value, passed on from the gateway
  array,     // of parts[0]
  nullable,  // parts[0] or null
  record,    // an object with the members words[i] of shape parts[i] (others are ignored)
  named,     // the record parts[0] under the name `name`
};

// A shape's parts are shared, not copied: copying a shape copies no shape.
struct Shape {
  ShapeKind kind = ShapeKind::undeclared;
  std::string name;         // named: the record's name
  std::string description;  // named: what the record is, for the interface's module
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
Shape named(std::string name, std::string description, Shape record);

}  // namespace shape

// Every named record `shape` refers to, each once (by name), the records it
// refers to before itself, appended to `out` unless already there.
void collect_named(const Shape& shape, std::vector<Shape>& out);

// Where `value` first differs from `shape`, as a path and what was expected
// ("$[0].version: string or null"); nothing when it conforms.
std::optional<std::string> shape_mismatch(const Shape& shape, const OrderedJson& value);

}  // namespace velmar
