// Commands: set_language (an extension: the language commands answer in, as
// the interface shows it).

#include "native/commands/dispatcher.hpp"

namespace velmar::commands {

void register_language_commands(CommandTable& table) {
  // "system" follows the desktop's locale (LC_ALL, LC_MESSAGES, LANG);
  // answers the language chosen. A call already made keeps the language of
  // its time.
  table.push_back({.name = "set_language",
                   .kind = Kind::sync,
                   .args = {{"language", ArgType::string, Presence::required}},
                   .answer = shape::record({{"language", shape::choice({"zh", "en"})}}),
                   .body = [](const Args& args, Context& context) -> Answer {
                     TRY_LET(wanted, args.string("language"));
                     std::optional<i18n::Language> language = i18n::from_code(wanted);
                     if (wanted == "system") {
                       language = i18n::from_locale(context.env.lc_all, context.env.lc_messages, context.env.lang);
                     }
                     if (!language) return fail(i18n::tr("不支持的语言：") + quoted_argument(wanted));
                     context.language->store(*language);
                     OrderedJson answer = OrderedJson::object();
                     answer["language"] = i18n::code(*language);
                     return answer;
                   },
                   .worker_failure_prefix = {}});
}

}  // namespace velmar::commands
