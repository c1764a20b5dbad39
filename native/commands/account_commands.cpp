// Commands: get_overview, the API key commands and test_tool_connection.

#include "native/commands/dispatcher.hpp"
#include "native/gateway/account.hpp"
#include "native/gateway/probe.hpp"
#include "native/support/i18n.hpp"
#include "native/tools/catalogue.hpp"

namespace velmar::commands {

namespace {

// Adapter for the gateway calls that return plain Json: an error text is moved into the failure,
// and a value is copied into the OrderedJson that an answer carries. The four API key bodies end
// in it.
Answer answer(Result<Json> value) {
  if (!value) return fail(std::move(value.error()));
  return OrderedJson(*value);
}

}  // namespace

// Appends six entries to the table. The bodies capture nothing, so what a call needs arrives
// through Args and Context. A name, type or presence in .args must match the reader used in the
// body: after a change on one side only, Args::value fails the call with undeclared().
void register_account_commands(CommandTable& table) {
  table.push_back({.name = "get_overview",
                   .kind = Kind::task,
                   .args = {},
                   .answer = shape::gateway(),
                   .body = [](const Args&, Context& context) -> Answer {
                     // Returned without answer(), since this call's result already converts to an
                     // Answer.
                     return gateway::get_overview(context.client, context.secrets);
                   },
                   .worker_failure_prefix = {}});
  table.push_back({.name = "list_api_keys",
                   .kind = Kind::task,
                   .args = {{"page", ArgType::u32, Presence::optional}, {"pageSize", ArgType::u32, Presence::optional}},
                   .answer = shape::gateway(),
                   .body = [](const Args& args, Context& context) -> Answer {
                     // Two layers come back: the Result says whether the read worked, the optional
                     // inside it whether a page was given. Passing *page on keeps "not given"
                     // apart from 0, so {"page": 2} sends 2 and an empty optional for pageSize.
                     auto page = args.optional_u32("page");
                     if (!page) return fail(page.error());
                     auto size = args.optional_u32("pageSize");
                     if (!size) return fail(size.error());
                     return answer(gateway::list_api_keys(context.client, context.secrets, *page, *size));
                   },
                   .worker_failure_prefix = {}});
  table.push_back({.name = "create_api_key",
                   .kind = Kind::task,
                   .args = {{"payload", ArgType::any, Presence::required}},
                   .answer = shape::gateway(),
                   .body = [](const Args& args, Context& context) -> Answer {
                     // An `any` argument lets null through: {"payload": null} reaches
                     // create_api_key as null, while {} fails as a missing argument.
                     auto payload = args.any("payload");
                     if (!payload) return fail(payload.error());
                     return answer(gateway::create_api_key(context.client, context.secrets, *payload));
                   },
                   .worker_failure_prefix = {}});
  table.push_back({.name = "update_api_key",
                   .kind = Kind::task,
                   .args = {{"id", ArgType::u64, Presence::required}, {"payload", ArgType::any, Presence::required}},
                   .answer = shape::gateway(),
                   .body = [](const Args& args, Context& context) -> Answer {
                     // Read as 64 bits, so an id such as 5000000000 fits; 7.0, -1 and "7" are
                     // refused.
                     auto id = args.u64("id");
                     if (!id) return fail(id.error());
                     auto payload = args.any("payload");
                     if (!payload) return fail(payload.error());
                     return answer(gateway::update_api_key(context.client, context.secrets, *id, *payload));
                   },
                   .worker_failure_prefix = {}});
  table.push_back({.name = "delete_api_key",
                   .kind = Kind::task,
                   .args = {{"id", ArgType::u64, Presence::required}},
                   .answer = shape::gateway(),
                   .body = [](const Args& args, Context& context) -> Answer {
                     auto id = args.u64("id");
                     if (!id) return fail(id.error());
                     return answer(gateway::delete_api_key(context.client, context.secrets, *id));
                   },
                   .worker_failure_prefix = {}});
  table.push_back(
      {.name = "test_tool_connection",
       .kind = Kind::task,
       .args = {{"toolId", ArgType::string, Presence::required}, {"apiKey", ArgType::string, Presence::required}},
       .answer = shape::named("ProbeResult"),
       .body = [](const Args& args, Context& context) -> Answer {
         auto tool = args.string("toolId");
         if (!tool) return fail(tool.error());
         auto key = args.string("apiKey");
         if (!key) return fail(key.error());
         // The tool only decides whether a key is probed; the probe
         // itself is the same for every tool.
         const tools::ToolEntry* entry = tools::find_tool(*tool);
         // The null test must come first, because find_tool gives a null pointer for an id it does
         // not know. An unknown tool and a known one without key_probe get the same text.
         if (entry == nullptr || !entry->key_probe) return fail(i18n::tr("不支持的工具"));
         // Probes with the key given in the call and is not handed the secret store, so a key can
         // be tested before it is written anywhere.
         auto probe = gateway::test_tool_connection(context.settings, *key);
         if (!probe) return fail(probe.error());
         return gateway::to_json(*probe);
       },
       .worker_failure_prefix = {}});
}

}  // namespace velmar::commands
