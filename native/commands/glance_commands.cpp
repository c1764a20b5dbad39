// Commands: the app's own settings, the account at a glance and the history
// of spend.

#include "native/commands/command.hpp"
#include "native/glance/account_glance.hpp"
#include "native/glance/history.hpp"
#include "native/glance/settings.hpp"

namespace velmar::commands {

namespace {

Result<glance::AppSettings> get_app_settings(Context& context) {
  return glance::load_settings(context.env, context.facts, context.files);
}

struct SettingsArgs {
  Json settings;
};
constexpr auto wire_description(wire::Of<SettingsArgs> /*tag*/) {
  return wire::fields(wire::member("settings", &SettingsArgs::settings));
}

Result<glance::AppSettings> set_app_settings(const SettingsArgs& args, Context& context) {
  TRY_LET(settings, glance::settings_from_json(args.settings));
  TRY(glance::save_settings(settings, context.env, context.facts, context.files));
  return settings;
}

Result<glance::AccountGlance> get_account_glance(Context& /*context*/) { return glance::AccountGlance{}; }

Result<glance::AccountGlance> refresh_account_glance(Context& /*context*/) { return glance::AccountGlance{}; }

struct HistoryArgs {
  std::optional<std::uint32_t> days;
};
constexpr auto wire_description(wire::Of<HistoryArgs> /*tag*/) {
  return wire::fields(wire::member("days", &HistoryArgs::days));
}

Result<glance::SpendHistory> get_spend_history(const HistoryArgs& /*args*/, Context& /*context*/) {
  return glance::SpendHistory{};
}

Status clear_spend_history(Context& /*context*/) { return {}; }

Result<std::optional<std::string>> export_spend_history(Context& /*context*/) { return std::optional<std::string>{}; }

}  // namespace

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
