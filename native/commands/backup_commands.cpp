// Commands: list_config_backups, compare_config_backup, restore_config_backup,
// undo_config_write, reveal_config_backup and get_tool_config_states
// (extensions beside the configuration writer's configure_tool).

#include "native/commands/dispatcher.hpp"
#include "native/support/i18n.hpp"
#include "native/toolconfig/backups.hpp"
#include "native/toolconfig/config_states.hpp"
#include "native/toolconfig/configure.hpp"

namespace velmar::commands {

namespace {

toolconfig::ConfigContext config_context(const Context& context) {
  return toolconfig::make_config_context(context.env, context.facts, context.settings, context.files);
}

}  // namespace

void register_backup_commands(CommandTable& table) {
  table.push_back({.name = "list_config_backups",
                   .kind = Kind::worker,
                   .args = {},
                   .answer = shape::array(shape::named("BackupSection")),
                   .body = [](const Args&, Context& context) -> Answer {
                     TRY_LET(sections, toolconfig::list_config_backups(config_context(context)));
                     return toolconfig::to_json(sections);
                   },
                   .worker_failure_prefix = std::string(i18n::N_("读取配置备份失败："))});

  table.push_back(
      {.name = "compare_config_backup",
       .kind = Kind::worker,
       .args = {{"toolId", ArgType::string, Presence::required}, {"fileName", ArgType::string, Presence::required}},
       .answer = shape::named("BackupComparison"),
       .body = [](const Args& args, Context& context) -> Answer {
         TRY_LET(tool_id, args.string("toolId"));
         TRY_LET(file_name, args.string("fileName"));
         TRY_LET(comparison, toolconfig::compare_config_backup(config_context(context), tool_id, file_name));
         return toolconfig::to_json(comparison);
       },
       .worker_failure_prefix = std::string(i18n::N_("对比配置备份失败："))});

  // fileName is a name or an explicit null (undo a first write: remove the
  // file); a call that forgot the name must not remove the file.
  table.push_back(
      {.name = "restore_config_backup",
       .kind = Kind::serial,
       .args = {{"toolId", ArgType::string, Presence::required}, {"fileName", ArgType::string, Presence::nullable}},
       .answer = shape::named("ToolActionResult"),
       .body = [](const Args& args, Context& context) -> Answer {
         TRY_LET(tool_id, args.string("toolId"));
         TRY_LET(file_name, args.optional_string("fileName"));
         TRY_LET(result, toolconfig::restore_config_backup(
                             config_context(context), toolconfig::process_config_write_lock(), tool_id, file_name));
         return tools::to_json(result);
       },
       .worker_failure_prefix = {}});

  // Undoes the tool's last configure_tool of this process. When that write
  // made the file, only a call with confirmedRemoval true removes it; without
  // it the answer is the failure removal_question() (the question to ask).
  table.push_back({.name = "undo_config_write",
                   .kind = Kind::serial,
                   .args = {{"toolId", ArgType::string, Presence::required},
                            {"confirmedRemoval", ArgType::boolean, Presence::optional}},
                   .answer = shape::named("ToolActionResult"),
                   .body = [](const Args& args, Context& context) -> Answer {
                     TRY_LET(tool_id, args.string("toolId"));
                     TRY_LET(confirmed, args.optional_bool("confirmedRemoval"));
                     auto result =
                         toolconfig::undo_config_write(config_context(context), toolconfig::process_config_write_lock(),
                                                       tool_id, confirmed.value_or(false));
                     if (!result) return fail(std::move(result.error()));
                     return tools::to_json(*result);
                   },
                   .worker_failure_prefix = {}});

  table.push_back({.name = "reveal_config_backup",
                   .kind = Kind::serial,
                   .args = {{"toolId", ArgType::string, Presence::required}},
                   .answer = shape::nothing(),
                   .body = [](const Args& args, Context& context) -> Answer {
                     TRY_LET(tool_id, args.string("toolId"));
                     TRY_LET(folder, toolconfig::existing_backup_folder(config_context(context), tool_id));
                     if (Status shown = context.launcher.reveal_in_file_manager(folder); !shown) {
                       return fail(i18n::tr("无法在") + platform::in_sentence(i18n::tr(context.facts.file_manager)) +
                                   i18n::tr("中显示备份文件夹：") + shown.error());
                     }
                     return OrderedJson(nullptr);
                   },
                   .worker_failure_prefix = {}});

  table.push_back({.name = "get_tool_config_states",
                   .kind = Kind::worker,
                   .args = {},
                   .answer = shape::array(shape::named("ToolConfigState")),
                   .body = [](const Args&, Context& context) -> Answer {
                     TRY_LET(states, toolconfig::tool_config_states(config_context(context)));
                     return toolconfig::to_json(states);
                   },
                   .worker_failure_prefix = std::string(i18n::N_("读取配置状态失败："))});
}

}  // namespace velmar::commands
