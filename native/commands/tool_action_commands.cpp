// Commands: install_tool, uninstall_tool, launch_tool, default_tool_directory and select_tool_directory.

#include "native/commands/command.hpp"
#include "native/commands/tool_args.hpp"
#include "native/support/i18n.hpp"
#include "native/tools/install.hpp"
#include "native/tools/launch.hpp"

namespace velmar::commands {

namespace {

// The file system's folder checks, with the npm time limit of this host.
tools::InstallSystem install_system(const Context& context) {
  tools::InstallSystem system = tools::InstallSystem::real();
  // Set on a fresh object for each call, so the limit in force when the command runs applies and
  // the other checks stay as real() gives them.
  system.npm_limit = context.npm_time_limit;
  return system;
}

Result<tools::ToolActionResult> install_tool(const ToolArgs& args, Context& context) {
  return tools::install_tool(args.tool_id, context.env, context.facts, context.files, context.processes,
                             install_system(context));
}

Result<tools::ToolActionResult> uninstall_tool(const ToolArgs& args, Context& context) {
  return tools::uninstall_tool(args.tool_id, context.env, context.facts, context.files, context.processes,
                               context.launcher, install_system(context));
}

struct LaunchArgs {
  std::string tool_id;
  std::optional<std::string> working_directory;
  // Left out of the call, this counts as false in launch_tool, so a previous session is resumed
  // only on an explicit true.
  std::optional<bool> resume_previous;
};
// The names on the wire are written out here, apart from the C++ fields: renaming a field leaves
// callers unaffected, while changing one of these strings breaks them.
constexpr auto wire_description(wire::Of<LaunchArgs> /*tag*/) {
  return wire::fields(wire::member("toolId", &LaunchArgs::tool_id),
                      wire::member("workingDirectory", &LaunchArgs::working_directory),
                      wire::member("resumePrevious", &LaunchArgs::resume_previous));
}

Status launch_tool(const LaunchArgs& args, Context& context) {
  // The values are given by position, so their order has to follow LaunchRequest. The directory is
  // passed on still optional, which leaves the case of none given to tools::launch_tool.
  const tools::LaunchRequest request{args.tool_id, args.working_directory, args.resume_previous.value_or(false)};
  return tools::launch_tool(request, context.env, context.facts, context.files, context.launcher);
}

Result<std::string> default_tool_directory(Context& context) { return tools::default_tool_directory(context.env); }

Result<std::optional<std::string>> select_tool_directory(Context& context) {
  return tools::select_tool_directory(context.folder_chooser, context.files);
}

}  // namespace

// Installing, uninstalling and choosing a folder can wait long on a child process or the user, so
// they run as workers and leave the serial lane free. Launches stay serial and so start one at a
// time, in the order they were asked for. Each worker command also carries a failure text ending
// in a colon, marked with N_ for translation.
void register_tool_action_commands(CommandTable& table) {
  table.push_back(command("install_tool", Kind::worker, &install_tool, i18n::N_("安装任务异常结束：")));
  table.push_back(command("uninstall_tool", Kind::worker, &uninstall_tool, i18n::N_("卸载任务失败：")));
  table.push_back(command("launch_tool", Kind::serial, &launch_tool));
  table.push_back(command("default_tool_directory", Kind::serial, &default_tool_directory));
  table.push_back(
      command("select_tool_directory", Kind::worker, &select_tool_directory, i18n::N_("目录选择任务失败：")));
}

}  // namespace velmar::commands
