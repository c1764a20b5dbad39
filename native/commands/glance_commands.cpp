// Commands: the app's own settings, the account at a glance and the history
// of spend.

#include "native/commands/command.hpp"
#include "native/glance/account_glance.hpp"
#include "native/glance/glance.hpp"
#include "native/glance/history.hpp"
#include "native/glance/settings.hpp"
#include "native/support/i18n.hpp"

namespace velmar::commands {

namespace {

// The host's glance; a host without one answers every glance command with
// this failure.
Result<glance::Glance*> glance_of(Context& context) {
  // Every command here gets the glance through this check, so past TRY_LET the pointer is not null
  // and needs no second test.
  if (context.glance == nullptr) return fail(i18n::tr("此程序不提供账户概览"));
  return context.glance;
}

Result<glance::AppSettings> get_app_settings(Context& context) {
  TRY_LET(glance, glance_of(context));
  return glance->read_settings();
}

struct SettingsArgs {
  Json settings;
};
constexpr auto wire_description(wire::Of<SettingsArgs> /*tag*/) {
  return wire::fields(wire::member("settings", &SettingsArgs::settings));
}

// The settings stay JSON on the way through: no member is looked at here, and a failure of
// change_settings comes back as the failure of this command.
Result<glance::AppSettings> set_app_settings(const SettingsArgs& args, Context& context) {
  TRY_LET(glance, glance_of(context));
  return glance->change_settings(args.settings);
}

// In memory only: answered on the calling thread.
Result<glance::AccountGlance> get_account_glance(Context& context) {
  TRY_LET(glance, glance_of(context));
  return glance->current();
}

Result<glance::AccountGlance> refresh_account_glance(Context& context) {
  TRY_LET(glance, glance_of(context));
  return glance->refresh_now();
}

struct HistoryArgs {
  std::optional<std::uint32_t> days;
};
constexpr auto wire_description(wire::Of<HistoryArgs> /*tag*/) {
  return wire::fields(wire::member("days", &HistoryArgs::days));
}

Result<glance::SpendHistory> get_spend_history(const HistoryArgs& args, Context& context) {
  // A call without days takes the default, which then passes the same range check as a number that
  // was given.
  const std::uint32_t days = args.days.value_or(glance::kDefaultHistoryDays);
  // Checked before the glance is looked up, so days = 0 is refused with this message even on a
  // host without a glance. The test uses kMaxHistoryDays while the message spells the range out as
  // text, so the two have to change together.
  if (days < 1 || days > glance::kMaxHistoryDays) {
    return fail(i18n::tr("命令 ") + "get_spend_history" + i18n::tr(" 的参数 ") + "days" + i18n::tr(" 无效：需要") +
                i18n::tr("1 到 400 之间的整数"));
  }
  TRY_LET(glance, glance_of(context));
  return glance->history(days);
}

Status clear_spend_history(Context& context) {
  TRY_LET(glance, glance_of(context));
  return glance->clear_history();
}

Result<std::optional<std::string>> export_spend_history(Context& context) {
  TRY_LET(glance, glance_of(context));
  return glance->export_history(context.save_chooser);
}

}  // namespace

// Settings and history share the serial lane, so a read handed in after a change or a clear starts
// once that has ended. The refresh is a task and the export a worker, because a refresh or an open
// save chooser on the serial lane would hold up the commands queued behind it.
void register_glance_commands(CommandTable& table) {
  table.push_back(command("get_app_settings", Kind::serial, &get_app_settings));
  table.push_back(command("set_app_settings", Kind::serial, &set_app_settings));
  table.push_back(command("get_account_glance", Kind::sync, &get_account_glance));
  table.push_back(command("refresh_account_glance", Kind::task, &refresh_account_glance));
  table.push_back(command("get_spend_history", Kind::serial, &get_spend_history));
  table.push_back(command("clear_spend_history", Kind::serial, &clear_spend_history));
  table.push_back(
      command("export_spend_history", Kind::worker, &export_spend_history, i18n::N_("导出消费记录异常结束：")));
}

}  // namespace velmar::commands
