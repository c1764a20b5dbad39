// Commands: set_language (an extension: the language commands answer in, as
// the interface shows it).

#include "native/commands/command.hpp"

namespace velmar::commands {

namespace {

struct LanguageArgs {
  std::string language;  // "zh", "en" or "system"
};
constexpr auto wire_description(wire::Of<LanguageArgs> /*tag*/) {
  return wire::fields(wire::member("language", &LanguageArgs::language));
}

struct LanguageAnswer {
  i18n::Language language = i18n::Language::zh;
};
constexpr auto wire_description(wire::Of<LanguageAnswer> /*tag*/) {
  return wire::fields(wire::member("language", &LanguageAnswer::language));
}

// "system" follows the desktop's locale (LC_ALL, LC_MESSAGES, LANG);
// answers the language chosen. A call already made keeps the language of
// its time.
Result<LanguageAnswer> set_language(const LanguageArgs& args, Context& context) {
  std::optional<i18n::Language> language = i18n::from_code(args.language);
  if (args.language == "system") {
    language = i18n::from_locale(context.env.lc_all, context.env.lc_messages, context.env.lang);
  }
  if (!language) return fail(i18n::tr("不支持的语言：") + quoted_argument(args.language));
  context.language->store(*language);
  return LanguageAnswer{*language};
}

}  // namespace

void register_language_commands(CommandTable& table) {
  table.push_back(command("set_language", Kind::sync, &set_language));
}

}  // namespace velmar::commands
