// Commands about the local tools.

#include "native/commands/dispatcher.hpp"
#include "native/support/i18n.hpp"
#include "native/tools/detection.hpp"

namespace velmar::commands {

void register_tool_commands(CommandTable& table) {
  table.push_back({.name = "get_tool_statuses",
                   .kind = Kind::worker,
                   .args = {},
                   .answer = shape::array(shape::named("ToolStatus")),
                   .body = [](const Args&, Context& context) -> Answer {
                     OrderedJson list = OrderedJson::array();
                     for (const auto& status : tools::detect_tools(context.env, context.facts, context.files,
                                                                   context.processes, context.probe_time_limit)) {
                       list.push_back(tools::to_json(status));
                     }
                     return list;
                   },
                   .worker_failure_prefix = std::string(i18n::N_("本机工具检测失败："))});
}

}  // namespace velmar::commands
