#include "native/app/script_dialogs.hpp"

#include <array>
#include <string>

#include "native/app/app_identity.hpp"

namespace velmar::app {

namespace {

// The confirmations the page asks before an action, known by how the
// question begins or ends in the page's catalogue (given through i18n::tr,
// so each language's wording stands in the translators' catalogue beside
// the label), and the action's button.
struct Action {
  std::string_view question;
  bool at_end = false;  // the question ends with it (else: begins with it)
  std::string_view label;
  bool destructive = false;
};

constexpr std::array<Action, 4> kActions{{
    // "断开 VELMAR 将从 FILE 中移除本应用写入的配置…确定断开？"
    {i18n::N_("确定断开？"), true, i18n::N_("断开"), true},
    // "确定安装 TOOL？安装器将运行官方 npm 包安装命令。"
    {i18n::N_("确定安装 "), false, i18n::N_("安装"), false},
    // "确定删除密钥“KEY”？该操作不可撤销。"
    {i18n::N_("确定删除密钥"), false, i18n::N_("删除"), true},
    // "撤销将移除本次新建的配置文件 PATH（移除前会先备份）。确定撤销？"
    {i18n::N_("确定撤销？"), true, i18n::N_("撤销"), true},
}};

constexpr std::string_view kOkLabel = i18n::N_("确定");
constexpr std::string_view kCancelLabel = i18n::N_("取消");

bool reads_as(const Action& action, std::string_view message, i18n::Language language) {
  const std::string marker = i18n::tr(language, action.question);
  return action.at_end ? message.ends_with(marker) : message.starts_with(marker);
}

// The action a confirmation asks about (none: an action of no known kind)
// and the language it is written in, the page's tried first.
struct Reading {
  const Action* action = nullptr;
  i18n::Language language = i18n::Language::zh;
};

Reading read_confirmation(std::string_view message, i18n::Language page_language) {
  const i18n::Language other = page_language == i18n::Language::zh ? i18n::Language::en : i18n::Language::zh;
  for (const i18n::Language language : {page_language, other}) {
    for (const Action& action : kActions) {
      if (reads_as(action, message, language)) return {&action, language};
    }
  }
  return {nullptr, page_language};
}

}  // namespace

std::optional<QuestionDialog> question_for(ScriptDialog::Kind kind, std::string_view message,
                                           i18n::Language page_language) {
  QuestionDialog question;
  question.message = std::string(message);
  i18n::Language language = page_language;
  if (kind == ScriptDialog::Kind::alert) {
    question.accept_label = i18n::tr(language, kOkLabel);
  } else if (kind == ScriptDialog::Kind::confirm) {
    const Reading reading = read_confirmation(message, page_language);
    language = reading.language;
    question.accept_label = i18n::tr(language, reading.action != nullptr ? reading.action->label : kOkLabel);
    question.cancel_label = i18n::tr(language, kCancelLabel);
    question.destructive = reading.action != nullptr && reading.action->destructive;
  } else {
    return std::nullopt;
  }
  question.title = i18n::tr(language, kTitle);
  return question;
}

}  // namespace velmar::app
