/*
 * Sorts each tool's configuration file into a state by reading it with its writer's reader and
 * comparing the address found with the gateway origin of the context. tool_config_states walks the
 * catalogue, and state_of settles each record at the first check that decides it. Trouble with a
 * file's content becomes a state; only a target path that cannot be worked out fails the list.
 */
#include "native/toolconfig/config_states.hpp"

#include "native/support/url.hpp"
#include "native/toolconfig/configure.hpp"
#include "native/toolconfig/replace.hpp"
#include "native/toolconfig/write_record.hpp"

namespace velmar::toolconfig {

namespace {

// The port a URL names, or its scheme's default.
std::string effective_port(const url::Url& u) {
  if (u.port && !u.port->empty()) return *u.port;
  if (u.scheme == "https" || u.scheme == "wss") return "443";
  if (u.scheme == "http" || u.scheme == "ws") return "80";
  return "";
}

ToolConfigState state_of(const ConfigContext& context, const tools::ToolEntry& tool, const WriterEntry& writer,
                         const std::string& target) {
  ToolConfigState record{std::string(tool.id), ConfigState::none, std::nullopt};
  if (!context.fs.status(target)) {
    // Nothing there, unless a link that leads nowhere (or somewhere it
    // cannot be followed) is.
    if (auto link = context.fs.entry_status(target); link) record.state = ConfigState::unreadable;
    return record;
  }
  auto text = read_existing_config(context.fs, target);
  // A file that is gone by the time of the read gives an empty result and counts as unreadable,
  // not as none.
  if (!text || !*text) {
    record.state = ConfigState::unreadable;
    return record;
  }
  auto endpoint = writer.read(**text);
  if (!endpoint) {
    record.state = ConfigState::unreadable;
    return record;
  }
  if (!endpoint->base_url || !same_origin(*endpoint->base_url, context.gateway_origin)) {
    record.state = ConfigState::other;
    return record;
  }
  record.state = ConfigState::connected;
  if (endpoint->api_key && !endpoint->api_key->empty()) record.key_fingerprint = sha256_hex(*endpoint->api_key);
  // Still pointing here, but no longer as we left it?
  if (auto members = read_members(writer.format, *text)) {
    const RecordBook book = load_record_book(context, writer, target);
    record.changed_outside = !changed_since(book.current, *members).empty();
  }
  return record;
}

}  // namespace

bool same_origin(std::string_view base_url, std::string_view origin) {
  auto a = url::parse(base_url);
  auto b = url::parse(origin);
  // Only the first host is tested for being empty, since the second has to equal it below.
  if (!a || !b || !a->host || !b->host || a->host->empty()) return false;
  return a->scheme == b->scheme && *a->host == *b->host && effective_port(*a) == effective_port(*b);
}

Result<std::vector<ToolConfigState>> tool_config_states(const ConfigContext& context) {
  std::vector<ToolConfigState> states;
  for (const tools::ToolEntry& tool : tools::catalogue()) {
    const WriterEntry* writer = writer_of(tool);
    if (writer == nullptr || !writes_a_file(*writer) || !tool.config_target) continue;
    TRY_LET(target, config_file_path(context, *tool.config_target));
    states.push_back(state_of(context, tool, *writer, target));
  }
  return states;
}

}  // namespace velmar::toolconfig
