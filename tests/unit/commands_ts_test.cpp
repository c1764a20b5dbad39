// The interface's TypeScript module of the commands: the types printed from
// the shapes and argument declarations, every command and event of the
// tables in it, and the module the interface imports is the one the
// generator prints now.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/commands-ts/typescript_module.hpp"
#include "native/support/wire_json.hpp"
#include "native/toolconfig/backups.hpp"
#include "native/tools/detection.hpp"

namespace velmar::commands_ts {
namespace {

using commands::ArgType;
using commands::Presence;
namespace shape = velmar::shape;

// Checks the printers one at a time on small hand-written shapes and argument lists, then uses the
// same printers to build the lines expected in the whole module. The table test therefore shows
// that each entry is present under its name, while the exact spelling of a type rests on the
// literal strings of the tests before it. The last test compares the generated copy on disk with a
// fresh print.
TEST(CommandsModule, PrintsShapesAsTypes) {
  struct Case {
    Shape shape;
    std::string type;
  };
  // The array of nullable numbers needs its parentheses: number | null[] would mean a number or an
  // array of nulls. A named record prints as its name alone, here ToolStatus.
  const std::vector<Case> cases{
      {shape::nothing(), "null"},
      {shape::gateway(), "unknown"},
      {shape::nullable(shape::string()), "string | null"},
      {wire::shape_of<std::vector<tools::ToolStatus>>(), "ToolStatus[]"},
      {shape::array(shape::nullable(shape::number())), "(number | null)[]"},
      {shape::choice({"a", "b"}), R"("a" | "b")"},
      {shape::record({{"ok", shape::boolean()}, {"list", shape::array(shape::string())}}),
       "{ ok: boolean; list: string[]; }"},
  };
  for (const Case& c : cases) EXPECT_EQ(type_of(c.shape), c.type);
  // Shape data nests from the outside in: the vector gives arrayOf, the optional orNull, and the
  // record is referred to by name instead of being written out.
  EXPECT_EQ(shape_data(wire::shape_of<std::vector<std::optional<toolconfig::BackupFile>>>()),
            R"({"arrayOf":{"orNull":{"named":"BackupFile"}}})");
}

TEST(CommandsModule, PrintsArgumentsByPresence) {
  EXPECT_EQ(arguments_type({}), "Record<string, never>");
  // A nullable argument must be passed but may be null; an optional one may also be left out,
  // hence the ? on page and resume. Both integer widths print as number.
  EXPECT_EQ(arguments_type({{"toolId", ArgType::string, Presence::required},
                            {"fileName", ArgType::string, Presence::nullable},
                            {"page", ArgType::u32, Presence::optional},
                            {"id", ArgType::u64, Presence::required},
                            {"resume", ArgType::boolean, Presence::optional},
                            {"payload", ArgType::any, Presence::required}}),
            "{ toolId: string; fileName: string | null; page?: number | null; id: number; resume?: boolean | null; "
            "payload: unknown; }");
}

TEST(CommandsModule, NamesEachCommandsFunctionInLowerCamelCase) {
  EXPECT_EQ(function_name("get_tool_statuses"), "getToolStatuses");
  EXPECT_EQ(function_name("set_language"), "setLanguage");
  EXPECT_EQ(function_name("logout"), "logout");
}

TEST(CommandsModule, HoldsEveryCommandAndEventOfTheTables) {
  const std::string module = typescript_module();
  const commands::CommandTable table = commands::command_table();
  const EventTable events = commands::event_table();
  for (const commands::CommandSpec& spec : table) {
    // The newline and indent in front tie the match to a whole line, so a name that ends another
    // name cannot match inside it.
    EXPECT_NE(module.find("\n  " + spec.name + ": " + arguments_type(spec.args) + ";\n"), std::string::npos)
        << spec.name;
    EXPECT_NE(module.find("\n  " + spec.name + ": " + type_of(spec.answer) + ";\n"), std::string::npos) << spec.name;
    EXPECT_NE(module.find("\n  " + spec.name + ": " + shape_data(spec.answer) + ",\n"), std::string::npos) << spec.name;
    EXPECT_NE(module.find("\"" + spec.name + "\""), std::string::npos) << spec.name;
    EXPECT_NE(module.find("\n    " + function_name(spec.name) + ": "), std::string::npos) << spec.name;
  }
  // With no events the loop below would pass without checking anything.
  ASSERT_FALSE(events.empty());
  for (const EventSpec& event : events) {
    const std::string name = OrderedJson(std::string(event.name)).dump();
    EXPECT_NE(module.find("\n  " + name + ": " + type_of(event.payload) + ";\n"), std::string::npos) << name;
    EXPECT_NE(module.find("\n  " + name + ": " + shape_data(event.payload) + ",\n"), std::string::npos) << name;
  }
  for (const Shape& named : named_records(table, events)) {
    EXPECT_NE(module.find("export interface " + named.name + " {\n"), std::string::npos) << named.name;
    // The record is the named shape's part 0; shape_data of the named shape itself would give only
    // the reference to its name.
    EXPECT_NE(module.find("\n  " + named.name + ": " + shape_data(named.part(0)) + ",\n"), std::string::npos)
        << named.name;
  }
}

// scripts/build writes the module into the interface's sources; a copy from
// an older table would give the interface other commands than the app.
TEST(CommandsModule, TheInterfacesCopyIsCurrent) {
  const std::filesystem::path file = std::filesystem::path(VELMAR_SOURCE_DIR) / "ui/src/generated/commands.ts";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is not generated yet (./scripts/build writes it)";
  // Binary mode keeps the line endings as they are on disk, so a difference there fails too.
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), typescript_module()) << "run ./scripts/build to regenerate " << file;
}

}  // namespace
}  // namespace velmar::commands_ts
