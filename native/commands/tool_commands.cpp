// Commands about the local tools.

#include "native/commands/command.hpp"
#include "native/support/i18n.hpp"
#include "native/tools/detection.hpp"
#include "native/tools/version_memory.hpp"

namespace velmar::commands {

namespace {

Result<std::vector<tools::ToolStatus>> get_tool_statuses(Context& context) {
  auto statuses =
      tools::detect_tools(context.env, context.facts, context.files, context.processes, context.probe_time_limit);
  // Kept for the next start's first paint; the answer never depends on it.
  tools::remember_statuses(statuses, context.env, context.facts, context.files);
  return statuses;
}

// The last detection's statuses at once, without starting any tool: for the
// tool list to show while get_tool_statuses asks the tools again. Nothing
// (null) when nothing is remembered.
Result<std::optional<std::vector<tools::RememberedStatus>>> get_remembered_tool_statuses(Context& context) {
  return tools::remembered_statuses(context.env, context.facts, context.files);
}

}  // namespace

void register_tool_commands(CommandTable& table) {
  table.push_back(command("get_tool_statuses", Kind::worker, &get_tool_statuses, i18n::N_("本机工具检测失败：")));
  table.push_back(command("get_remembered_tool_statuses", Kind::worker, &get_remembered_tool_statuses,
                          i18n::N_("本机工具检测失败：")));
}

}  // namespace velmar::commands
