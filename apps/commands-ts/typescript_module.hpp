#pragma once
// The interface's TypeScript module of the commands, printed from the command
// table (native/commands): the command names; each command's arguments and
// answer as TypeScript types, with the named records of the answers as
// interfaces; and the answers' shapes as data with one checker,
// isAnswerOf(name, value), that the interface runs on every answer.

#include <string>

#include "native/commands/dispatcher.hpp"

namespace velmar::commands_ts {

// The TypeScript type of an answer's shape ("ToolStatus[]", "string | null").
std::string type_of(const commands::Shape& shape);

// The TypeScript type of a command's arguments ("{ toolId: string; ... }").
std::string arguments_type(const std::vector<commands::ArgSpec>& args);

// The shape as the data the module's checker reads (JSON text).
std::string shape_data(const commands::Shape& shape);

// The whole module for `table`.
std::string typescript_module(const commands::CommandTable& table);

// The whole module for the system's command table.
std::string typescript_module();

}  // namespace velmar::commands_ts
