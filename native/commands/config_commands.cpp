// Commands: configure_tool, and preview_config_write (an extension: what
// configure_tool would write, shown before it writes).

#include "native/commands/dispatcher.hpp"
#include "native/toolconfig/configure.hpp"

namespace velmar::commands {

void register_config_commands(CommandTable& table) {
  table.push_back({.name = "configure_tool",
                   .kind = Kind::serial,
                   .args = {{"toolId", ArgType::string, Presence::required},
                            {"apiKey", ArgType::string, Presence::required},
                            {"model", ArgType::string, Presence::required}},
                   .answer = shape::named("ToolActionResult"),
                   .body = [](const Args& args, Context& context) -> Answer {
                     auto tool_id = args.string("toolId");
                     if (!tool_id) return fail(tool_id.error());
                     auto api_key = args.string("apiKey");
                     if (!api_key) return fail(api_key.error());
                     auto model = args.string("model");
                     if (!model) return fail(model.error());
                     auto config =
                         toolconfig::make_config_context(context.env, context.facts, context.settings, context.files);
                     auto result = toolconfig::configure_tool(config, toolconfig::process_config_write_lock(), *tool_id,
                                                              *api_key, *model);
                     if (!result) return fail(result.error());
                     return tools::to_json(*result);
                   },
                   .worker_failure_prefix = {}});
  // On the serial lane with the writes, so it shows the file as the next
  // write will find it.
  table.push_back({.name = "preview_config_write",
                   .kind = Kind::serial,
                   .args = {{"toolId", ArgType::string, Presence::required},
                            {"apiKey", ArgType::string, Presence::required},
                            {"model", ArgType::string, Presence::required}},
                   .answer = shape::named("ConfigPreview"),
                   .body = [](const Args& args, Context& context) -> Answer {
                     auto tool_id = args.string("toolId");
                     if (!tool_id) return fail(tool_id.error());
                     auto api_key = args.string("apiKey");
                     if (!api_key) return fail(api_key.error());
                     auto model = args.string("model");
                     if (!model) return fail(model.error());
                     auto config =
                         toolconfig::make_config_context(context.env, context.facts, context.settings, context.files);
                     auto preview = toolconfig::preview_config(config, toolconfig::process_config_write_lock(),
                                                               *tool_id, *api_key, *model);
                     if (!preview) return fail(preview.error());
                     return toolconfig::to_json(*preview);
                   },
                   .worker_failure_prefix = {}});
}

}  // namespace velmar::commands
