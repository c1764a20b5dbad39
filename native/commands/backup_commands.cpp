// Commands: list_config_backups, compare_config_backup, restore_config_backup,
// undo_config_write, reveal_config_backup and get_tool_config_states
// (extensions beside the configuration writer's configure_tool).

#include "native/commands/command.hpp"
#include "native/commands/tool_args.hpp"
#include "native/support/i18n.hpp"
#include "native/toolconfig/backups.hpp"
#include "native/toolconfig/config_states.hpp"
#include "native/toolconfig/configure.hpp"

namespace velmar::commands {

namespace {

// Built anew for each call from what the context holds at that moment.
toolconfig::ConfigContext config_context(const Context& context) {
  return toolconfig::make_config_context(context.env, context.facts, context.settings, context.files);
}

Result<std::vector<toolconfig::BackupSection>> list_config_backups(Context& context) {
  return toolconfig::list_config_backups(config_context(context));
}

struct BackupArgs {
  std::string tool_id;
  std::string file_name;
};
constexpr auto wire_description(wire::Of<BackupArgs> /*tag*/) {
  return wire::fields(wire::member("toolId", &BackupArgs::tool_id), wire::member("fileName", &BackupArgs::file_name));
}

Result<toolconfig::BackupComparison> compare_config_backup(const BackupArgs& args, Context& context) {
  return toolconfig::compare_config_backup(config_context(context), args.tool_id, args.file_name);
}

// fileName is a name or an explicit null (undo a first write: remove the
// file); a call that forgot the name must not remove the file.
struct RestoreArgs {
  std::string tool_id;
  Nullable<std::string> file_name;
};
constexpr auto wire_description(wire::Of<RestoreArgs> /*tag*/) {
  return wire::fields(wire::member("toolId", &RestoreArgs::tool_id), wire::member("fileName", &RestoreArgs::file_name));
}

Result<tools::ToolActionResult> restore_config_backup(const RestoreArgs& args, Context& context) {
  return toolconfig::restore_config_backup(config_context(context), toolconfig::process_config_write_lock(),
                                           args.tool_id, args.file_name);
}

struct UndoArgs {
  std::string tool_id;
  std::optional<bool> confirmed_removal;
};
constexpr auto wire_description(wire::Of<UndoArgs> /*tag*/) {
  return wire::fields(wire::member("toolId", &UndoArgs::tool_id),
                      wire::member("confirmedRemoval", &UndoArgs::confirmed_removal));
}

// Undoes the tool's last configure_tool of this process. When that write
// made the file, only a call with confirmedRemoval true removes it; without
// it the answer is the failure removal_question() (the question to ask).
Result<tools::ToolActionResult> undo_config_write(const UndoArgs& args, Context& context) {
  return toolconfig::undo_config_write(config_context(context), toolconfig::process_config_write_lock(), args.tool_id,
                                       args.confirmed_removal.value_or(false));
}

Status reveal_config_backup(const ToolArgs& args, Context& context) {
  TRY_LET(folder, toolconfig::existing_backup_folder(config_context(context), args.tool_id));
  if (Status shown = context.launcher.reveal_in_file_manager(folder); !shown) {
    return fail(i18n::tr("无法在") + platform::in_sentence(i18n::tr(context.facts.file_manager)) +
                i18n::tr("中显示备份文件夹：") + shown.error());
  }
  return {};
}

Result<std::vector<toolconfig::ToolConfigState>> get_tool_config_states(Context& context) {
  return toolconfig::tool_config_states(config_context(context));
}

}  // namespace

void register_backup_commands(CommandTable& table) {
  table.push_back(command("list_config_backups", Kind::worker, &list_config_backups, i18n::N_("读取配置备份失败：")));
  table.push_back(
      command("compare_config_backup", Kind::worker, &compare_config_backup, i18n::N_("对比配置备份失败：")));
  table.push_back(command("restore_config_backup", Kind::serial, &restore_config_backup));
  table.push_back(command("undo_config_write", Kind::serial, &undo_config_write));
  table.push_back(command("reveal_config_backup", Kind::serial, &reveal_config_backup));
  table.push_back(
      command("get_tool_config_states", Kind::worker, &get_tool_config_states, i18n::N_("读取配置状态失败：")));
}

}  // namespace velmar::commands
