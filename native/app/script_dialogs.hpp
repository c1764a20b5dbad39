#pragma once
// What the page's own dialogs (window.alert, window.confirm) become: a
// question of the app's window, titled with the app's name, whose accept
// button names the action the page asks about, in the language the page
// asks in.

#include <optional>
#include <string_view>

#include "native/app/window_backend.hpp"
#include "native/support/i18n.hpp"

namespace velmar::app {

// The question the host asks for the page's dialog of `kind` with `message`;
// nothing for the dialogs it leaves to the web view (a prompt, the question
// before leaving). The page writes its confirmations in its language, which
// is `page_language` unless the message reads as a confirmation of the
// other: its labels and title are in the language it reads as.
std::optional<QuestionDialog> question_for(ScriptDialog::Kind kind, std::string_view message,
                                           i18n::Language page_language);

}  // namespace velmar::app
