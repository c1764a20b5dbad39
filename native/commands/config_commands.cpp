// Commands: configure_tool, and two extensions: preview_config_write (what
// configure_tool would write, shown before it writes) and disconnect_tool
// (takes out again what this app wrote into a tool's file).

#include "native/commands/command.hpp"
#include "native/commands/tool_args.hpp"
#include "native/toolconfig/configure.hpp"
#include "native/toolconfig/disconnect.hpp"

namespace velmar::commands {

namespace {

// The arguments both commands take, in this order.
struct WriteArgs {
  // Plain owned copies of the arguments, so the request does not depend on the call's JSON once it
  // has been read.
  std::string tool_id;
  std::string api_key;
  std::string model;
};
constexpr auto wire_description(wire::Of<WriteArgs> /*tag*/) {
  return wire::fields(wire::member("toolId", &WriteArgs::tool_id), wire::member("apiKey", &WriteArgs::api_key),
                      wire::member("model", &WriteArgs::model));
}

// configure_tool's: the three, and the fileToken of the preview the user
// approved, which ties the write to the file that preview showed.
struct ConfigureArgs {
  WriteArgs write;
  std::optional<std::string> preview_token;
};
constexpr auto wire_description(wire::Of<ConfigureArgs> /*tag*/) {
  return wire::fields(wire::all_of(&ConfigureArgs::write), wire::member("previewToken", &ConfigureArgs::preview_token));
}

toolconfig::ConfigContext config_context(const Context& context) {
  return toolconfig::make_config_context(context.env, context.facts, context.settings, context.files);
}

Result<tools::ToolActionResult> configure_tool(const ConfigureArgs& args, Context& context) {
  std::optional<std::string_view> seen;
  if (args.preview_token) seen = *args.preview_token;
  return toolconfig::configure_tool(config_context(context), toolconfig::process_config_write_lock(),
                                    args.write.tool_id, args.write.api_key, args.write.model, seen);
}

// On the serial lane with the writes, so it shows the file as the next write
// will find it.
Result<toolconfig::ConfigPreview> preview_config_write(const WriteArgs& args, Context& context) {
  return toolconfig::preview_config(config_context(context), toolconfig::process_config_write_lock(), args.tool_id,
                                    args.api_key, args.model);
}

Result<tools::ToolActionResult> disconnect_tool(const ToolArgs& args, Context& context) {
  return toolconfig::disconnect_tool(config_context(context), toolconfig::process_config_write_lock(), args.tool_id);
}

}  // namespace

void register_config_commands(CommandTable& table) {
  table.push_back(command("configure_tool", Kind::serial, &configure_tool));
  table.push_back(command("preview_config_write", Kind::serial, &preview_config_write));
  table.push_back(command("disconnect_tool", Kind::serial, &disconnect_tool));
}

}  // namespace velmar::commands
