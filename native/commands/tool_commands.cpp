// Commands about the local tools.

#include "native/commands/dispatcher.hpp"
#include "native/support/i18n.hpp"
#include "native/tools/detection.hpp"
#include "native/tools/version_memory.hpp"

namespace velmar::commands {

void register_tool_commands(CommandTable& table) {
  table.push_back({.name = "get_tool_statuses",
                   .kind = Kind::worker,
                   .args = {},
                   .answer = shape::array(shape::named("ToolStatus")),
                   .body = [](const Args&, Context& context) -> Answer {
                     const auto statuses = tools::detect_tools(context.env, context.facts, context.files,
                                                               context.processes, context.probe_time_limit);
                     // Kept for the next start's first paint; the answer
                     // never depends on it.
                     tools::remember_statuses(statuses, context.env, context.facts, context.files);
                     OrderedJson list = OrderedJson::array();
                     for (const auto& status : statuses) list.push_back(tools::to_json(status));
                     return list;
                   },
                   .worker_failure_prefix = std::string(i18n::N_("本机工具检测失败："))});

  // The last detection's statuses at once, without starting any tool: for
  // the tool list to show while get_tool_statuses asks the tools again.
  // null when nothing is remembered.
  table.push_back({.name = "get_remembered_tool_statuses",
                   .kind = Kind::worker,
                   .args = {},
                   .answer = shape::nullable(shape::array(shape::named("RememberedToolStatus"))),
                   .body = [](const Args&, Context& context) -> Answer {
                     auto remembered = tools::remembered_statuses(context.env, context.facts, context.files);
                     if (!remembered) return OrderedJson(nullptr);
                     OrderedJson list = OrderedJson::array();
                     for (const auto& status : *remembered) list.push_back(tools::to_json(status));
                     return list;
                   },
                   .worker_failure_prefix = std::string(i18n::N_("本机工具检测失败："))});
}

}  // namespace velmar::commands
