// Commands: get_overview, the API key commands and test_tool_connection.

#include "native/commands/dispatcher.hpp"
#include "native/gateway/account.hpp"
#include "native/gateway/probe.hpp"
#include "native/support/i18n.hpp"
#include "native/tools/catalogue.hpp"

namespace velmar::commands {

namespace {

Answer answer(Result<Json> value) {
  if (!value) return fail(std::move(value.error()));
  return OrderedJson(*value);
}

}  // namespace

void register_account_commands(CommandTable& table) {
  table.push_back({.name = "get_overview",
                   .kind = Kind::task,
                   .args = {},
                   .answer = shape::gateway(),
                   .body = [](const Args&, Context& context) -> Answer {
                     return gateway::get_overview(context.client, context.secrets);
                   },
                   .worker_failure_prefix = {}});
  table.push_back({.name = "list_api_keys",
                   .kind = Kind::task,
                   .args = {{"page", ArgType::u32, Presence::optional}, {"pageSize", ArgType::u32, Presence::optional}},
                   .answer = shape::gateway(),
                   .body = [](const Args& args, Context& context) -> Answer {
                     TRY_LET(page, args.optional_u32("page"));
                     TRY_LET(size, args.optional_u32("pageSize"));
                     return answer(gateway::list_api_keys(context.client, context.secrets, page, size));
                   },
                   .worker_failure_prefix = {}});
  table.push_back({.name = "create_api_key",
                   .kind = Kind::task,
                   .args = {{"payload", ArgType::any, Presence::required}},
                   .answer = shape::gateway(),
                   .body = [](const Args& args, Context& context) -> Answer {
                     TRY_LET(payload, args.any("payload"));
                     return answer(gateway::create_api_key(context.client, context.secrets, payload));
                   },
                   .worker_failure_prefix = {}});
  table.push_back({.name = "update_api_key",
                   .kind = Kind::task,
                   .args = {{"id", ArgType::u64, Presence::required}, {"payload", ArgType::any, Presence::required}},
                   .answer = shape::gateway(),
                   .body = [](const Args& args, Context& context) -> Answer {
                     TRY_LET(id, args.u64("id"));
                     TRY_LET(payload, args.any("payload"));
                     return answer(gateway::update_api_key(context.client, context.secrets, id, payload));
                   },
                   .worker_failure_prefix = {}});
  table.push_back({.name = "delete_api_key",
                   .kind = Kind::task,
                   .args = {{"id", ArgType::u64, Presence::required}},
                   .answer = shape::gateway(),
                   .body = [](const Args& args, Context& context) -> Answer {
                     TRY_LET(id, args.u64("id"));
                     return answer(gateway::delete_api_key(context.client, context.secrets, id));
                   },
                   .worker_failure_prefix = {}});
  table.push_back(
      {.name = "test_tool_connection",
       .kind = Kind::task,
       .args = {{"toolId", ArgType::string, Presence::required}, {"apiKey", ArgType::string, Presence::required}},
       .answer = shape::named("ProbeResult"),
       .body = [](const Args& args, Context& context) -> Answer {
         TRY_LET(tool, args.string("toolId"));
         TRY_LET(key, args.string("apiKey"));
         // The tool only decides whether a key is probed; the probe
         // itself is the same for every tool.
         const tools::ToolEntry* entry = tools::find_tool(tool);
         if (entry == nullptr || !entry->key_probe) return fail(i18n::tr("不支持的工具"));
         TRY_LET(probe, gateway::test_tool_connection(context.settings, key));
         return gateway::to_json(probe);
       },
       .worker_failure_prefix = {}});
}

}  // namespace velmar::commands
