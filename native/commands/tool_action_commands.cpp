// Commands: install_tool, uninstall_tool, launch_tool, default_tool_directory and select_tool_directory.

#include "native/commands/dispatcher.hpp"
#include "native/support/i18n.hpp"
#include "native/tools/install.hpp"
#include "native/tools/launch.hpp"

namespace velmar::commands {

namespace {

Answer action_answer(Result<tools::ToolActionResult> result) {
  if (!result) return fail(std::move(result.error()));
  return tools::to_json(*result);
}

// The file system's folder checks, with the npm time limit of this host.
tools::InstallSystem install_system(const Context& context) {
  tools::InstallSystem system = tools::InstallSystem::real();
  system.npm_limit = context.npm_time_limit;
  return system;
}

}  // namespace

void register_tool_action_commands(CommandTable& table) {
  table.push_back({.name = "install_tool",
                   .kind = Kind::worker,
                   .args = {{"toolId", ArgType::string, Presence::required}},
                   .answer = shape::named("ToolActionResult"),
                   .body = [](const Args& args, Context& context) -> Answer {
                     TRY_LET(id, args.string("toolId"));
                     return action_answer(tools::install_tool(id, context.env, context.facts, context.files,
                                                              context.processes, install_system(context)));
                   },
                   .worker_failure_prefix = std::string(i18n::N_("安装任务异常结束："))});

  table.push_back({.name = "uninstall_tool",
                   .kind = Kind::worker,
                   .args = {{"toolId", ArgType::string, Presence::required}},
                   .answer = shape::named("ToolActionResult"),
                   .body = [](const Args& args, Context& context) -> Answer {
                     TRY_LET(id, args.string("toolId"));
                     return action_answer(tools::uninstall_tool(id, context.env, context.facts, context.files,
                                                                context.processes, context.launcher,
                                                                install_system(context)));
                   },
                   .worker_failure_prefix = std::string(i18n::N_("卸载任务失败："))});

  table.push_back({.name = "launch_tool",
                   .kind = Kind::serial,
                   .args = {{"toolId", ArgType::string, Presence::required},
                            {"workingDirectory", ArgType::string, Presence::optional},
                            {"resumePrevious", ArgType::boolean, Presence::optional}},
                   .answer = shape::nothing(),
                   .body = [](const Args& args, Context& context) -> Answer {
                     TRY_LET(id, args.string("toolId"));
                     TRY_LET(directory, args.optional_string("workingDirectory"));
                     TRY_LET(resume, args.optional_bool("resumePrevious"));
                     tools::LaunchRequest request{id, directory, resume.value_or(false)};
                     if (auto launched =
                             tools::launch_tool(request, context.env, context.facts, context.files, context.launcher);
                         !launched) {
                       return fail(std::move(launched.error()));
                     }
                     return OrderedJson(nullptr);
                   },
                   .worker_failure_prefix = {}});

  table.push_back({.name = "default_tool_directory",
                   .kind = Kind::serial,
                   .args = {},
                   .answer = shape::string(),
                   .body = [](const Args&, Context& context) -> Answer {
                     TRY_LET(home, tools::default_tool_directory(context.env));
                     return OrderedJson(home);
                   },
                   .worker_failure_prefix = {}});

  table.push_back({.name = "select_tool_directory",
                   .kind = Kind::worker,
                   .args = {},
                   .answer = shape::nullable(shape::string()),
                   .body = [](const Args&, Context& context) -> Answer {
                     TRY_LET(chosen, tools::select_tool_directory(context.folder_chooser, context.files));
                     return chosen ? OrderedJson(*chosen) : OrderedJson(nullptr);
                   },
                   .worker_failure_prefix = std::string(i18n::N_("目录选择任务失败："))});
}

}  // namespace velmar::commands
