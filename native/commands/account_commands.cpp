// Commands: get_overview, the API key commands and test_tool_connection.

#include "native/commands/command.hpp"
#include "native/gateway/account.hpp"
#include "native/gateway/probe.hpp"
#include "native/support/i18n.hpp"
#include "native/tools/catalogue.hpp"

namespace velmar::commands {

namespace {

// The answer is the gateway's as gathered; its figures are also a reading of
// the account (the history of spend, the alerts, the tray).
Result<OrderedJson> get_overview(Context& context) {
  auto overview = gateway::get_overview(context.client, context.secrets);
  // Only a successful answer is passed on as a reading, and only when the context has a glance. It
  // receives a converted copy, so the answer returned to the caller stays as it was gathered.
  if (overview && context.glance != nullptr) context.glance->overview_read(Json(*overview));
  return overview;
}

// An omitted page or size stays empty all the way to the gateway call; no default or upper limit
// is applied at this level.
struct KeyPageArgs {
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> page_size;
};
constexpr auto wire_description(wire::Of<KeyPageArgs> /*tag*/) {
  // The quoted names are what the caller's JSON must use, and they differ from the field names:
  // pageSize fills page_size. Renaming a field is a local change, renaming the string breaks
  // callers.
  return wire::fields(wire::member("page", &KeyPageArgs::page), wire::member("pageSize", &KeyPageArgs::page_size));
}

Result<Json> list_api_keys(const KeyPageArgs& args, Context& context) {
  return gateway::list_api_keys(context.client, context.secrets, args.page, args.page_size);
}

// The payload is plain Json handed to the gateway call unchanged, so nothing here checks its
// members.
struct NewKeyArgs {
  Json payload;
};
constexpr auto wire_description(wire::Of<NewKeyArgs> /*tag*/) {
  return wire::fields(wire::member("payload", &NewKeyArgs::payload));
}

Result<Json> create_api_key(const NewKeyArgs& args, Context& context) {
  return gateway::create_api_key(context.client, context.secrets, args.payload);
}

// The id selects the key and travels apart from the payload, so an id inside the payload is not
// what picks the key to update.
struct KeyChangeArgs {
  std::uint64_t id = 0;
  Json payload;
};
constexpr auto wire_description(wire::Of<KeyChangeArgs> /*tag*/) {
  return wire::fields(wire::member("id", &KeyChangeArgs::id), wire::member("payload", &KeyChangeArgs::payload));
}

Result<Json> update_api_key(const KeyChangeArgs& args, Context& context) {
  return gateway::update_api_key(context.client, context.secrets, args.id, args.payload);
}

struct KeyArgs {
  std::uint64_t id = 0;
};
constexpr auto wire_description(wire::Of<KeyArgs> /*tag*/) { return wire::fields(wire::member("id", &KeyArgs::id)); }

Result<Json> delete_api_key(const KeyArgs& args, Context& context) {
  return gateway::delete_api_key(context.client, context.secrets, args.id);
}

struct ProbeArgs {
  std::string tool_id;
  std::string api_key;
};
constexpr auto wire_description(wire::Of<ProbeArgs> /*tag*/) {
  return wire::fields(wire::member("toolId", &ProbeArgs::tool_id), wire::member("apiKey", &ProbeArgs::api_key));
}

// The tool only decides whether a key is probed; the probe itself is the
// same for every tool.
Result<gateway::ProbeResult> test_tool_connection(const ProbeArgs& args, Context& context) {
  const tools::ToolEntry* entry = tools::find_tool(args.tool_id);
  // An unknown tool and a known one without key_probe get the same answer. The null test must come
  // first, since the entry is read right after it.
  if (entry == nullptr || !entry->key_probe) return fail(i18n::tr("不支持的工具"));
  // Unlike the key commands above, this passes the settings and the key given in the arguments,
  // not the client and the stored secrets.
  return gateway::test_tool_connection(context.settings, args.api_key);
}

}  // namespace

// The strings are the names commands are called by, so they must stay in step with the callers.
// All six are registered as Kind::task.
void register_account_commands(CommandTable& table) {
  table.push_back(command("get_overview", Kind::task, &get_overview));
  table.push_back(command("list_api_keys", Kind::task, &list_api_keys));
  table.push_back(command("create_api_key", Kind::task, &create_api_key));
  table.push_back(command("update_api_key", Kind::task, &update_api_key));
  table.push_back(command("delete_api_key", Kind::task, &delete_api_key));
  table.push_back(command("test_tool_connection", Kind::task, &test_tool_connection));
}

}  // namespace velmar::commands
