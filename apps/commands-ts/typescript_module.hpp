#pragma once
// The interface's TypeScript module of the commands and events, printed from
// the command and event tables (native/commands): the command and event
// names; each command's arguments and answer and each event's payload as
// TypeScript types, with the named records among them as interfaces; the
// shapes as data with the checkers isAnswerOf(name, value) and
// isPayloadOf(event, value), which the interface runs on every answer and
// payload; and one function per command (commandFunctions) over the
// interface's checked call.

#include <string>
#include <string_view>
#include <vector>

#include "native/commands/dispatcher.hpp"

namespace velmar::commands_ts {

// The TypeScript type of a shape ("ToolStatus[]", "string | null").
std::string type_of(const Shape& shape);

// The TypeScript type of a command's arguments ("{ toolId: string; ... }").
std::string arguments_type(const std::vector<commands::ArgSpec>& args);

// The shape as the data the module's checker reads (JSON text).
std::string shape_data(const Shape& shape);

// The name of a command's function in the module: its name in lowerCamelCase
// ("get_tool_statuses": "getToolStatuses").
std::string function_name(std::string_view command);

// Every named record of the answers and payloads, each once, a record's
// records before it.
std::vector<Shape> named_records(const commands::CommandTable& table, const EventTable& events);

// The whole module for `table` and `events`.
std::string typescript_module(const commands::CommandTable& table, const EventTable& events);

// The whole module for the system's tables.
std::string typescript_module();

}  // namespace velmar::commands_ts
