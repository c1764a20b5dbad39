/*
 * Decides which URLs belong to the app, converts calls, replies and events between JSON text and
 * values, and looks up embedded assets by request path. A page's message passes through
 * parse_bridge_message to become a call, and its result goes back through reply_text; events
 * travel separately, as a script from event_script. The functions keep no state between calls, and
 * input they refuse comes back as an empty or error result.
 */
#include "native/app/web_policy.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

#include "native/app/assets.hpp"
#include "native/commands/dispatcher.hpp"
#include "native/support/i18n.hpp"

namespace velmar::app {

namespace {

// The unsigned char parameter matters: std::tolower is undefined for negative values other than
// EOF, which a plain char can hold.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool is_scheme(std::string_view text) {
  if (text.empty() || std::isalpha(static_cast<unsigned char>(text[0])) == 0) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
  });
}

}  // namespace

std::optional<Origin> origin_of(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || !is_scheme(url.substr(0, colon))) return std::nullopt;
  Origin origin;
  origin.scheme = lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view port;
  // A bracketed IPv6 host contains colons itself, so the port is sought only after the bracket:
  // "[::1]:80" gives "[::1]" and 80.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else if (const auto pc = authority.find(':'); pc != std::string_view::npos) {
    host = authority.substr(0, pc);
    port = authority.substr(pc + 1);
  }
  if (host.empty()) return std::nullopt;
  origin.host = lower(host);
  if (!port.empty()) {
    // At most five digits keeps std::stoi from throwing; values from 65536 to 99999 are refused
    // just after.
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    origin.port = std::stoi(std::string(port));
    if (origin.port > 65535) return std::nullopt;
  }
  return origin;
}

bool is_app_origin(std::string_view url) {
  const auto origin = origin_of(url);
  return origin && *origin == Origin{kScheme, kHost, -1};
}

Result<BridgeCall> parse_bridge_message(std::string_view text) {
  // Size and depth are checked before parsing, so an oversized or deeply nested message never
  // reaches the parser.
  if (text.size() > commands::kMaxCallBytes) {
    return fail(i18n::tr("桥接消息超过 ") + std::to_string(commands::kMaxCallBytes / (std::size_t{1024} * 1024)) +
                " MiB");
  }
  if (json_nests_deeper_than(text, commands::kMaxCallDepth)) {
    return fail(i18n::tr("桥接消息的嵌套超过 ") + std::to_string(commands::kMaxCallDepth) + i18n::tr(" 层"));
  }
  // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
  // check turns into an error.
  Json message = Json::parse(text.begin(), text.end(), nullptr, false);
  if (message.is_discarded() || !message.is_object()) return fail(i18n::tr("桥接消息不是 JSON 对象"));
  const auto command = message.find("command");
  if (command == message.end() || !command->is_string()) return fail(i18n::tr("桥接消息缺少字符串形式的命令名"));
  BridgeCall call;
  call.command = command->get<std::string>();
  const auto args = message.find("args");
  // Absent or null arguments are an empty arguments object; any other
  // non-object is left for the dispatcher to refuse with its argument error.
  call.args = (args == message.end() || args->is_null()) ? Json::object() : std::move(*args);
  return call;
}

std::string reply_text(const Result<OrderedJson>& answer) {
  OrderedJson reply = OrderedJson::object();
  if (answer) {
    reply["ok"] = *answer;
  } else {
    reply["error"] = answer.error();
  }
  // The replace handler substitutes invalid UTF-8; the default strict handler would throw here.
  return reply.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

std::string event_script(const std::string& name, const OrderedJson& payload) {
  // JSON is a JavaScript expression; U+2028/U+2029 are escaped by dump's
  // ensure_ascii so the text is also safe inside a script.
  const std::string name_json = OrderedJson(name).dump(-1, ' ', true, OrderedJson::error_handler_t::replace);
  const std::string payload_json = payload.dump(-1, ' ', true, OrderedJson::error_handler_t::replace);
  // The guard makes the script do nothing when the page has not defined the function; that event
  // is then lost.
  return "window.__VELMAR_EMIT__ && window.__VELMAR_EMIT__(" + name_json + ", " + payload_json + ");";
}

const Asset* find_asset(std::string_view request_path) {
  // The query and fragment go first, so "/?x=1" becomes "/" and then the index page. The match is
  // otherwise exact, with no percent-decoding, and an unknown path yields nullptr.
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.empty() || path == "/") path = "/index.html";
  for (const Asset& asset : embedded_assets()) {
    if (path == asset.path) return &asset;
  }
  return nullptr;
}

}  // namespace velmar::app
