#include "native/app/bench_stand_in.hpp"

#include "native/support/json.hpp"
#include "native/support/wire_json.hpp"
#include "native/tools/catalogue.hpp"
#include "native/tools/detection.hpp"

namespace velmar::app {

std::optional<std::string> bench_stand_in(std::string_view message,
                                          const std::function<bool(std::string_view)>& leaves_out) {
  // With exceptions off, malformed text gives a discarded value, which is no object and so ends in
  // `nullopt` below.
  const Json call = Json::parse(message, nullptr, false);
  if (!call.is_object() || !call.contains("command") || !call["command"].is_string()) return std::nullopt;
  const std::string command = call["command"].get<std::string>();
  if (!leaves_out(command)) return std::nullopt;
  if (command == "get_tool_statuses") {
    OrderedJson rows = OrderedJson::array();
    for (const tools::ToolEntry& entry : tools::catalogue()) {
      // Only `entry` is set; the other fields keep their defaults.
      tools::ToolStatus status;
      status.entry = &entry;
      rows.push_back(wire::to_json(status));
    }
    return OrderedJson{{"ok", rows}}.dump();
  }
  if (command == "restore_session" || command == "get_remembered_tool_statuses") return R"({"ok":null})";
  return std::nullopt;
}

}  // namespace velmar::app
