// Commands: install_tool, uninstall_tool, launch_tool, default_tool_directory and select_tool_directory.

#include "native/commands/dispatcher.hpp"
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

void register_tool_action_commands(Dispatcher& dispatcher) {
  dispatcher.add({"install_tool", Kind::worker,
                  [](const Args& args, Context& context) -> Answer {
                    auto id = args.string("toolId");
                    if (!id) return fail(std::move(id.error()));
                    return action_answer(tools::install_tool(*id, context.env, context.facts, context.files,
                                                             context.processes, install_system(context)));
                  },
                  "安装任务异常结束："});

  dispatcher.add({"uninstall_tool", Kind::worker,
                  [](const Args& args, Context& context) -> Answer {
                    auto id = args.string("toolId");
                    if (!id) return fail(std::move(id.error()));
                    return action_answer(tools::uninstall_tool(*id, context.env, context.facts, context.files,
                                                               context.processes, context.launcher,
                                                               install_system(context)));
                  },
                  "卸载任务失败："});

  dispatcher.add({"launch_tool", Kind::serial,
                  [](const Args& args, Context& context) -> Answer {
                    auto id = args.string("toolId");
                    if (!id) return fail(std::move(id.error()));
                    auto directory = args.optional_string("workingDirectory");
                    if (!directory) return fail(std::move(directory.error()));
                    auto resume = args.optional_bool("resumePrevious");
                    if (!resume) return fail(std::move(resume.error()));
                    tools::LaunchRequest request{*id, *directory, resume->value_or(false)};
                    if (auto launched =
                            tools::launch_tool(request, context.env, context.facts, context.files, context.launcher);
                        !launched) {
                      return fail(std::move(launched.error()));
                    }
                    return OrderedJson(nullptr);
                  },
                  ""});

  dispatcher.add({"default_tool_directory", Kind::serial,
                  [](const Args&, Context& context) -> Answer {
                    auto home = tools::default_tool_directory(context.env);
                    if (!home) return fail(std::move(home.error()));
                    return OrderedJson(*home);
                  },
                  ""});

  dispatcher.add({"select_tool_directory", Kind::worker,
                  [](const Args&, Context& context) -> Answer {
                    auto chosen = tools::select_tool_directory(context.folder_chooser, context.files);
                    if (!chosen) return fail(std::move(chosen.error()));
                    return *chosen ? OrderedJson(**chosen) : OrderedJson(nullptr);
                  },
                  "目录选择任务失败："});
}

}  // namespace velmar::commands
