// Commands: get_overview, the API key commands and test_tool_connection.

#include "native/commands/dispatcher.hpp"
#include "native/gateway/account.hpp"
#include "native/gateway/probe.hpp"
#include "native/tools/catalogue.hpp"

namespace velmar::commands {

namespace {

Answer answer(Result<Json> value) {
  if (!value) return fail(std::move(value.error()));
  return OrderedJson(*value);
}

}  // namespace

void register_account_commands(Dispatcher& dispatcher) {
  dispatcher.add(
      {"get_overview", Kind::task,
       [](const Args&, Context& context) -> Answer { return gateway::get_overview(context.client, context.secrets); },
       ""});
  dispatcher.add({"list_api_keys", Kind::task,
                  [](const Args& args, Context& context) -> Answer {
                    auto page = args.optional_u32("page");
                    if (!page) return fail(page.error());
                    auto size = args.optional_u32("pageSize");
                    if (!size) return fail(size.error());
                    return answer(gateway::list_api_keys(context.client, context.secrets, *page, *size));
                  },
                  ""});
  dispatcher.add({"create_api_key", Kind::task,
                  [](const Args& args, Context& context) -> Answer {
                    auto payload = args.any("payload");
                    if (!payload) return fail(payload.error());
                    return answer(gateway::create_api_key(context.client, context.secrets, *payload));
                  },
                  ""});
  dispatcher.add({"update_api_key", Kind::task,
                  [](const Args& args, Context& context) -> Answer {
                    auto id = args.u64("id");
                    if (!id) return fail(id.error());
                    auto payload = args.any("payload");
                    if (!payload) return fail(payload.error());
                    return answer(gateway::update_api_key(context.client, context.secrets, *id, *payload));
                  },
                  ""});
  dispatcher.add({"delete_api_key", Kind::task,
                  [](const Args& args, Context& context) -> Answer {
                    auto id = args.u64("id");
                    if (!id) return fail(id.error());
                    return answer(gateway::delete_api_key(context.client, context.secrets, *id));
                  },
                  ""});
  dispatcher.add({"test_tool_connection", Kind::task,
                  [](const Args& args, Context& context) -> Answer {
                    auto tool = args.string("toolId");
                    if (!tool) return fail(tool.error());
                    auto key = args.string("apiKey");
                    if (!key) return fail(key.error());
                    // The tool only decides whether a key is probed; the probe
                    // itself is the same for every tool.
                    const tools::ToolEntry* entry = tools::find_tool(*tool);
                    if (entry == nullptr || !entry->key_probe) return fail("不支持的工具");
                    auto probe = gateway::test_tool_connection(context.settings, *key);
                    if (!probe) return fail(probe.error());
                    return gateway::to_json(*probe);
                  },
                  ""});
}

}  // namespace velmar::commands
