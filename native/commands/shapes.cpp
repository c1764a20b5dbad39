/*
 * Builds the shapes of answers and checks JSON values against them. The builders in the shape
 * namespace assemble a tree whose inner nodes are shared pointers, and make_named_shapes uses them
 * to describe the common records. A check enters at shape_mismatch and walks shape and value
 * together in mismatch_at, stopping at the first difference, with kind_words supplying what was
 * expected. A named node holds just a name, which is looked up in the list of named_shapes during
 * the walk.
 */
#include "native/commands/shapes.hpp"

#include <algorithm>

namespace velmar::commands {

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

// The element becomes the single entry of parts. nullable stores its value the same way, so only
// the kind tells the two apart.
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

// Each turn adds one word and one part, which keeps words[i] the name of parts[i]; mismatch_at
// depends on that pairing. A record without members accepts any object.
Shape record(const std::vector<std::pair<std::string, Shape>>& members) {
  Shape s = of(ShapeKind::record);
  for (const auto& [member, member_shape] : members) {
    s.words.push_back(member);
    s.parts.push_back(std::make_shared<const Shape>(member_shape));
  }
  return s;
}

// Stores the name without looking it up. That lets BackupSection refer to BackupFile while the
// list holding both is still being built; a lookup at that point would enter the initialisation of
// the static in named_shapes a second time. A misspelt name therefore shows up only when a value
// is checked.
Shape named(std::string name) {
  Shape s = of(ShapeKind::named);
  s.name = std::move(name);
  return s;
}

}  // namespace shape

namespace {

// The system's own records that answers carry, as their to_json functions
// write them (native/tools, native/toolconfig, native/gateway, native/auth).
std::vector<NamedShape> make_named_shapes() {
  using namespace shape;  // the shape language reads best unqualified
  const Shape text_or_null = nullable(string());
  std::vector<std::pair<std::string, Shape>> tool_status{{"id", string()},
                                                         {"name", string()},
                                                         {"installed", boolean()},
                                                         {"version", text_or_null},
                                                         {"executablePath", text_or_null},
                                                         {"supportsInstall", boolean()},
                                                         {"supportsConfig", boolean()}};
  // Made from a copy, so a member added to tool_status appears in both records, while checking
  // belongs to the remembered one alone.
  auto remembered_status = tool_status;
  remembered_status.emplace_back("checking", boolean());
  return {
      {"ToolStatus", "One tool as detection finds it (get_tool_statuses).", record(tool_status)},
      {"RememberedToolStatus",
       "One tool as the last detection found it, checked against its files now; checking when that no longer "
       "holds (get_remembered_tool_statuses).",
       record(remembered_status)},
      {"ToolActionResult",
       "What an install, uninstall or configuration change did: its message and the files it changed.",
       record({{"message", string()}, {"details", text_or_null}, {"changedFiles", array(string())}})},
      {"ProbeResult", "A key that passed the connection test, and the models it may use.",
       record({{"message", string()}, {"models", array(string())}})},
      {"BrowserSignIn", "A browser sign-in that has started.", record({{"state", string()}})},
      {"BackupFile", "One backup of a configuration file; createdAt in milliseconds since the epoch.",
       record({{"fileName", string()}, {"size", number()}, {"createdAt", number()}})},
      {"BackupSection",
       "One backup folder: the tool whose writer keeps it, the file it backs up and its backups, newest first.",
       record({{"toolId", string()},
               {"name", string()},
               {"backupFolder", string()},
               {"target", string()},
               {"backups", array(named("BackupFile"))}})},
      {"BackupComparison",
       "A backup and the current file, every secret masked; current is null without a file or when it cannot be "
       "shown, and currentNote then says why.",
       record({{"target", string()}, {"backup", string()}, {"current", text_or_null}, {"currentNote", text_or_null}})},
      {"ConfigPreview",
       "What configure_tool would write: the file, its text now (null without a file) and the text the write gives "
       "it, every secret masked; fileToken stands for the file as read (a digest of its bytes, or \"none\"), for "
       "configure_tool's previewToken.",
       record({{"target", string()}, {"current", text_or_null}, {"next", string()}, {"fileToken", string()}})},
      {"ToolConfigState",
       "Where a tool's configuration file points; keyFingerprint is the SHA-256 of its key; changedOutside: "
       "connected, but what this app wrote there has been changed since.",
       record({{"toolId", string()},
               {"state", choice({"connected", "other", "unreadable", "none"})},
               {"keyFingerprint", text_or_null},
               {"changedOutside", boolean()}})},
  };
}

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
      // Recurses into the value's own words: nullable(string()) gives "string or null", and a
      // nullable named record gives its name followed by "or null".
      return kind_words(s.part(0)) + " or null";
    case ShapeKind::record:
      return "object";
    case ShapeKind::named:
      return s.name;
  }
  // Each enumerator returns inside the switch; this is reached only by a value outside the
  // enumeration.
  return "?";
}

// Shapes are declared in code, a few levels deep; a value is walked as deep
// as its shape goes, no deeper.
std::optional<std::string> mismatch_at(const Shape& s, const OrderedJson& v,  // NOLINT(misc-no-recursion)
                                       const std::string& at) {
  // Puts the text together only when a check fails. The return type is spelled out because the
  // conditionals below pair the result with std::nullopt, which has no common type with a plain
  // string.
  auto expected = [&]() -> std::optional<std::string> { return at + ": " + kind_words(s); };
  switch (s.kind) {
    case ShapeKind::undeclared:
      // An undeclared shape matches no value, not even null, so a forgotten declaration cannot
      // pass as a match.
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
      // The string test comes first, so get<std::string>() runs on strings alone. The comparison
      // is exact, including case.
      if (v.is_string() && std::find(s.words.begin(), s.words.end(), v.get<std::string>()) != s.words.end()) {
        return std::nullopt;
      }
      return expected();
    case ShapeKind::gateway:
      return std::nullopt;
    case ShapeKind::array:
      if (!v.is_array()) return expected();
      for (std::size_t i = 0; i < v.size(); ++i) {
        // With array(string()) and ["a", 5] at "$", index 0 matches and index 1 returns "$[1]:
        // string". An empty array conforms whatever its element shape.
        if (auto found = mismatch_at(s.part(0), v[i], at + "[" + std::to_string(i) + "]")) return found;
      }
      return std::nullopt;
    case ShapeKind::nullable: {
      if (v.is_null()) return std::nullopt;
      // The value is checked under the same path, so the start of the message tells where it
      // failed. For nullable(string()) and 5 at "$.version", the inner "$.version: string" starts
      // with the path and a colon and is widened to "$.version: string or null". For
      // nullable(array(string())) and [5] at "$", the inner "$[0]: string" lies deeper and is
      // kept, as null was no alternative there.
      auto inner = mismatch_at(s.part(0), v, at);
      // A value of the wrong kind here was neither the value nor null.
      if (inner && inner->starts_with(at + ": ")) return expected();
      return inner;
    }
    case ShapeKind::record:
      if (!v.is_object()) return expected();
      // Members are checked in declared order, so that order decides which of several differences
      // is reported.
      for (std::size_t i = 0; i < s.words.size(); ++i) {
        const std::string member = at + "." + s.words[i];
        auto it = v.find(s.words[i]);
        // A nullable member must still be present, as null: a BackupComparison that lacks only
        // currentNote gives "$.currentNote: missing".
        if (it == v.end()) return member + ": missing";
        if (auto found = mismatch_at(s.part(i), *it, member)) return found;
      }
      return std::nullopt;
    case ShapeKind::named: {
      const NamedShape* named = find_named_shape(s.name);
      if (named == nullptr) return at + ": unknown record " + s.name;
      // The path stays as it is, since going from a name to its record takes no step into the
      // value.
      return mismatch_at(named->shape, v, at);
    }
  }
  return expected();
}

}  // namespace

// The list is built on the first call, which the language makes safe across threads, and is not
// changed afterwards. References and pointers into it stay valid until the program's statics are
// destroyed.
const std::vector<NamedShape>& named_shapes() {
  static const std::vector<NamedShape> shapes = make_named_shapes();
  return shapes;
}

// A linear search for the exact name. The pointer leads into the static list, so the caller must
// not delete it, and it is null for an unknown name.
const NamedShape* find_named_shape(std::string_view name) {
  const auto& shapes = named_shapes();
  auto it = std::find_if(shapes.begin(), shapes.end(), [&](const NamedShape& n) { return n.name == name; });
  return it == shapes.end() ? nullptr : &*it;
}

std::optional<std::string> shape_mismatch(const Shape& shape, const OrderedJson& value) {
  return mismatch_at(shape, value, "$");
}

}  // namespace velmar::commands
