// Commands about the local tools.

#include "native/commands/dispatcher.hpp"
#include "native/tools/detection.hpp"

namespace velmar::commands {

void register_tool_commands(Dispatcher& dispatcher) {
  dispatcher.add({"get_tool_statuses", Kind::worker,
                  [](const Args&, Context& context) -> Answer {
                    OrderedJson list = OrderedJson::array();
                    for (const auto& status : tools::detect_tools(context.env, context.facts, context.files,
                                                                  context.processes, context.probe_time_limit)) {
                      list.push_back(tools::to_json(status));
                    }
                    return list;
                  },
                  "本机工具检测失败："});
}

}  // namespace velmar::commands
