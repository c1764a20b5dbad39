#include "apps/commands-ts/typescript_module.hpp"

#include <cctype>

namespace velmar::commands_ts {

using commands::ArgSpec;
using commands::ArgType;
using commands::Presence;

namespace {

// A JSON string literal, which is a TypeScript one too.
std::string quoted(const std::string& text) { return OrderedJson(text).dump(); }

// Whether a type is one word ("string", "ToolStatus") and needs no brackets
// before "[]".
bool one_word(const std::string& type) { return type.find_first_of(" |{") == std::string::npos; }

constexpr std::string_view kHeader = R"(// Generated from the command and event tables (native/commands) by
// velmar-commands-ts; scripts/build writes it. Do not edit.

)";

constexpr std::string_view kChecker = R"(
/** An answer's or a payload's shape as data, as the tables declare it. */
export type Shape =
  | 'null'
  | 'string'
  | 'number'
  | 'boolean'
  | 'json'
  | { readonly oneOf: readonly string[] }
  | { readonly arrayOf: Shape }
  | { readonly orNull: Shape }
  | { readonly record: { readonly [member: string]: Shape } }
  | { readonly named: RecordName };

/**
 * Whether `value` has `shape`: numbers are finite, a record needs each of
 * its members (others are ignored), and JSON ('json', the gateway's answers)
 * is anything at all.
 */
export function matchesShape(shape: Shape, value: unknown): boolean {
  if (shape === 'null') return value === null;
  if (shape === 'string') return typeof value === 'string';
  if (shape === 'number') return typeof value === 'number' && Number.isFinite(value);
  if (shape === 'boolean') return typeof value === 'boolean';
  if (shape === 'json') return true;
  if ('oneOf' in shape) return typeof value === 'string' && shape.oneOf.includes(value);
  if ('arrayOf' in shape) {
    return Array.isArray(value) && value.every((element) => matchesShape(shape.arrayOf, element));
  }
  if ('orNull' in shape) return value === null || matchesShape(shape.orNull, value);
  if ('named' in shape) return matchesShape(RECORD_SHAPES[shape.named], value);
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const record = value as { [member: string]: unknown };
  return Object.entries(shape.record).every(
    ([member, memberShape]) =>
      Object.prototype.hasOwnProperty.call(record, member) && matchesShape(memberShape, record[member]),
  );
}

/** Whether `value` is an answer of the command `name` as the command table declares it. */
export function isAnswerOf<N extends CommandName>(name: N, value: unknown): value is CommandAnswers[N] {
  return matchesShape(ANSWER_SHAPES[name], value);
}

/** Whether `value` is a payload of the event `name` as the event table declares it. */
export function isPayloadOf<E extends EventName>(name: E, value: unknown): value is EventPayloads[E] {
  return matchesShape(EVENT_SHAPES[name], value);
}
)";

constexpr std::string_view kInvoke = R"(
/** Calls a command with its arguments and resolves with its checked answer (src/api.ts's invoke). */
export type Invoke = <N extends CommandName>(name: N, args: CommandArgs[N]) => Promise<CommandAnswers[N]>;

/** One function per command, named in lowerCamelCase, each taking the command's arguments. */
export function commandFunctions(invoke: Invoke) {
  return {
)";

std::string argument_type(ArgType type) {
  switch (type) {
    case ArgType::string:
      return "string";
    case ArgType::u32:
    case ArgType::u64:
      return "number";
    case ArgType::boolean:
      return "boolean";
    case ArgType::any:
      return "unknown";
  }
  return "unknown";
}

// Shapes are declared in code, a few levels deep.
OrderedJson shape_json(const Shape& shape) {  // NOLINT(misc-no-recursion)
  switch (shape.kind) {
    case ShapeKind::undeclared:
    case ShapeKind::nothing:
      return "null";
    case ShapeKind::string:
      return "string";
    case ShapeKind::number:
      return "number";
    case ShapeKind::boolean:
      return "boolean";
    case ShapeKind::gateway:
      return "json";
    case ShapeKind::choice:
      return {{"oneOf", shape.words}};
    case ShapeKind::array:
      return {{"arrayOf", shape_json(shape.part(0))}};
    case ShapeKind::nullable:
      return {{"orNull", shape_json(shape.part(0))}};
    case ShapeKind::record: {
      OrderedJson members = OrderedJson::object();
      for (std::size_t i = 0; i < shape.words.size(); ++i) members[shape.words[i]] = shape_json(shape.part(i));
      return {{"record", std::move(members)}};
    }
    case ShapeKind::named:
      return {{"named", shape.name}};
  }
  return "null";
}

// "  name: type;\n" for each member of a record shape, indented by `indent`.
std::string members_of(const Shape& record, const std::string& indent) {
  std::string out;
  for (std::size_t i = 0; i < record.words.size(); ++i) {
    out += indent + record.words[i] + ": " + type_of(record.part(i)) + ";\n";
  }
  return out;
}

}  // namespace

// Shapes are declared in code, a few levels deep.
std::string type_of(const Shape& shape) {  // NOLINT(misc-no-recursion)
  switch (shape.kind) {
    case ShapeKind::undeclared:
      return "never";
    case ShapeKind::nothing:
      return "null";
    case ShapeKind::string:
      return "string";
    case ShapeKind::number:
      return "number";
    case ShapeKind::boolean:
      return "boolean";
    case ShapeKind::gateway:
      return "unknown";
    case ShapeKind::choice: {
      std::string out;
      for (const std::string& word : shape.words) out += (out.empty() ? "" : " | ") + quoted(word);
      return out.empty() ? "never" : out;
    }
    case ShapeKind::array: {
      const std::string element = type_of(shape.part(0));
      return one_word(element) ? element + "[]" : "(" + element + ")[]";
    }
    case ShapeKind::nullable:
      return type_of(shape.part(0)) + " | null";
    case ShapeKind::record: {
      std::string out = "{ ";
      for (std::size_t i = 0; i < shape.words.size(); ++i) {
        out += shape.words[i] + ": " + type_of(shape.part(i)) + "; ";
      }
      return out + "}";
    }
    case ShapeKind::named:
      return shape.name;
  }
  return "never";
}

std::string arguments_type(const std::vector<ArgSpec>& args) {
  if (args.empty()) return "Record<string, never>";
  std::string out = "{ ";
  for (const ArgSpec& arg : args) {
    const std::string type = argument_type(arg.type);
    switch (arg.presence) {
      case Presence::required:
        // A required `any` argument may be null like any other value.
        out += arg.name + ": " + type + "; ";
        break;
      case Presence::optional:
        out += arg.name + "?: " + type + " | null; ";
        break;
      case Presence::nullable:
        out += arg.name + ": " + type + " | null; ";
        break;
    }
  }
  return out + "}";
}

std::string shape_data(const Shape& shape) { return shape_json(shape).dump(); }

std::string function_name(std::string_view command) {
  std::string out;
  bool upper = false;
  for (const char c : command) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out;
}

std::vector<Shape> named_records(const commands::CommandTable& table, const EventTable& events) {
  std::vector<Shape> records;
  for (const commands::CommandSpec& spec : table) collect_named(spec.answer, records);
  for (const EventSpec& event : events) collect_named(event.payload, records);
  return records;
}

std::string typescript_module(const commands::CommandTable& table, const EventTable& events) {
  std::string out(kHeader);
  const std::vector<Shape> records = named_records(table, events);

  for (const Shape& named : records) {
    out += "/** " + named.description + " */\n";
    out += "export interface " + named.name + " {\n" + members_of(named.part(0), "  ") + "}\n\n";
  }

  out += "/** Each command's arguments (an optional one may also be null). */\nexport interface CommandArgs {\n";
  for (const commands::CommandSpec& spec : table) out += "  " + spec.name + ": " + arguments_type(spec.args) + ";\n";
  out += "}\n\n";

  out += "/** Each command's answer (unknown: the gateway's JSON, read leniently). */\n";
  out += "export interface CommandAnswers {\n";
  for (const commands::CommandSpec& spec : table) out += "  " + spec.name + ": " + type_of(spec.answer) + ";\n";
  out += "}\n\n";

  out += "export type CommandName = keyof CommandArgs;\n\n";

  OrderedJson names = OrderedJson::array();
  for (const commands::CommandSpec& spec : table) names.push_back(spec.name);
  out += "/** Every command name, in the table's order. */\n";
  out += "export const COMMAND_NAMES: readonly CommandName[] = " + names.dump() + ";\n\n";

  out += "/** Each event's payload. */\nexport interface EventPayloads {\n";
  for (const EventSpec& event : events)
    out += "  " + quoted(std::string(event.name)) + ": " + type_of(event.payload) + ";\n";
  out += "}\n\n";

  out += "export type EventName = keyof EventPayloads;\n\n";

  OrderedJson event_names = OrderedJson::array();
  for (const EventSpec& event : events) event_names.push_back(event.name);
  out += "/** Every event name, in the table's order. */\n";
  out += "export const EVENT_NAMES: readonly EventName[] = " + event_names.dump() + ";\n\n";

  std::string record_names;
  for (const Shape& named : records) record_names += (record_names.empty() ? "" : " | ") + quoted(named.name);
  out += "export type RecordName = " + (record_names.empty() ? std::string("never") : record_names) + ";\n";
  out += kChecker;

  out += "\nconst RECORD_SHAPES: { readonly [name in RecordName]: Shape } = {\n";
  for (const Shape& named : records) out += "  " + named.name + ": " + shape_data(named.part(0)) + ",\n";
  out += "};\n\nconst ANSWER_SHAPES: { readonly [name in CommandName]: Shape } = {\n";
  for (const commands::CommandSpec& spec : table) out += "  " + spec.name + ": " + shape_data(spec.answer) + ",\n";
  out += "};\n\nconst EVENT_SHAPES: { readonly [name in EventName]: Shape } = {\n";
  for (const EventSpec& event : events) {
    out += "  " + quoted(std::string(event.name)) + ": " + shape_data(event.payload) + ",\n";
  }
  out += "};\n";

  out += kInvoke;
  for (const commands::CommandSpec& spec : table) {
    const std::string name = quoted(spec.name);
    out += "    " + function_name(spec.name) + ": (";
    if (!spec.args.empty()) out += "args: CommandArgs[" + name + "]";
    out += ") => invoke(" + name + (spec.args.empty() ? ", {}),\n" : ", args),\n");
  }
  out += "  };\n}\n";
  return out;
}

std::string typescript_module() { return typescript_module(commands::command_table(), commands::event_table()); }

}  // namespace velmar::commands_ts
