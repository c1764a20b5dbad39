// Commands: configure_tool, and two extensions: preview_config_write (what
// configure_tool would write, shown before it writes) and disconnect_tool
// (takes out again what this app wrote into a tool's file).

#include "native/commands/dispatcher.hpp"
#include "native/toolconfig/configure.hpp"
#include "native/toolconfig/disconnect.hpp"

namespace velmar::commands {

namespace {

// The arguments both commands take, read in their declared order.
struct WriteRequest {
  std::string tool_id;
  std::string api_key;
  std::string model;
};

const std::vector<ArgSpec>& write_request_args() {
  static const std::vector<ArgSpec> args = {{"toolId", ArgType::string, Presence::required},
                                            {"apiKey", ArgType::string, Presence::required},
                                            {"model", ArgType::string, Presence::required}};
  return args;
}

// configure_tool's: the three, and the fileToken of the preview the user
// approved, which ties the write to the file that preview showed.
const std::vector<ArgSpec>& configure_args() {
  static const std::vector<ArgSpec> args = [] {
    std::vector<ArgSpec> all = write_request_args();
    all.push_back({"previewToken", ArgType::string, Presence::optional});
    return all;
  }();
  return args;
}

Result<WriteRequest> read_write_request(const Args& args) {
  TRY_LET(tool_id, args.string("toolId"));
  TRY_LET(api_key, args.string("apiKey"));
  TRY_LET(model, args.string("model"));
  return WriteRequest{std::move(tool_id), std::move(api_key), std::move(model)};
}

}  // namespace

void register_config_commands(CommandTable& table) {
  table.push_back({.name = "configure_tool",
                   .kind = Kind::serial,
                   .args = configure_args(),
                   .answer = shape::named("ToolActionResult"),
                   .body = [](const Args& args, Context& context) -> Answer {
                     TRY_LET(request, read_write_request(args));
                     TRY_LET(token, args.optional_string("previewToken"));
                     auto config =
                         toolconfig::make_config_context(context.env, context.facts, context.settings, context.files);
                     std::optional<std::string_view> seen;
                     if (token) seen = *token;
                     TRY_LET(result, toolconfig::configure_tool(config, toolconfig::process_config_write_lock(),
                                                                request.tool_id, request.api_key, request.model, seen));
                     return tools::to_json(result);
                   },
                   .worker_failure_prefix = {}});
  // On the serial lane with the writes, so it shows the file as the next
  // write will find it.
  table.push_back({.name = "preview_config_write",
                   .kind = Kind::serial,
                   .args = write_request_args(),
                   .answer = shape::named("ConfigPreview"),
                   .body = [](const Args& args, Context& context) -> Answer {
                     TRY_LET(request, read_write_request(args));
                     auto config =
                         toolconfig::make_config_context(context.env, context.facts, context.settings, context.files);
                     TRY_LET(preview, toolconfig::preview_config(config, toolconfig::process_config_write_lock(),
                                                                 request.tool_id, request.api_key, request.model));
                     return toolconfig::to_json(preview);
                   },
                   .worker_failure_prefix = {}});
  table.push_back({.name = "disconnect_tool",
                   .kind = Kind::serial,
                   .args = {{"toolId", ArgType::string, Presence::required}},
                   .answer = shape::named("ToolActionResult"),
                   .body = [](const Args& args, Context& context) -> Answer {
                     TRY_LET(tool_id, args.string("toolId"));
                     auto config =
                         toolconfig::make_config_context(context.env, context.facts, context.settings, context.files);
                     auto result =
                         toolconfig::disconnect_tool(config, toolconfig::process_config_write_lock(), tool_id);
                     if (!result) return fail(result.error());
                     return tools::to_json(*result);
                   },
                   .worker_failure_prefix = {}});
}

}  // namespace velmar::commands
