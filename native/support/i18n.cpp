/*
 * Gives the app's texts in the language chosen for the current thread. A LanguageScope sets the
 * thread-local language and its destructor puts the previous one back, so scopes on one thread may
 * nest. The one-argument `tr` reads that language and passes it to the other form, which searches
 * the sorted catalogue.
 */
#include "native/support/i18n.hpp"

#include <algorithm>

namespace velmar::i18n {

namespace {

// The language of the command this thread is answering.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
thread_local Language this_thread = Language::zh;

}  // namespace

std::string_view code(Language language) { return wire::description<Language>().word(language); }

std::optional<Language> from_code(std::string_view code) { return wire::description<Language>().value(code); }

Language from_locale(const std::optional<std::string>& lc_all, const std::optional<std::string>& lc_messages,
                     const std::optional<std::string>& lang) {
  // The first non-empty value settles it even when it is not English: LC_ALL "C" with LANG "en_US"
  // gives Chinese.
  for (const auto* value : {&lc_all, &lc_messages, &lang}) {
    if (!*value || (*value)->empty()) continue;
    const std::string& locale = **value;
    // A separator must follow "en", so "en_US" counts as English but "eng" does not.
    const bool english = locale.starts_with("en") && (locale.size() == 2 || locale[2] == '_' || locale[2] == '.' ||
                                                      locale[2] == '@' || locale[2] == '-');
    return english ? Language::en : Language::zh;
  }
  return Language::zh;
}

Language current() { return this_thread; }

LanguageScope::LanguageScope(Language language) : previous_(this_thread) { this_thread = language; }

LanguageScope::~LanguageScope() { this_thread = previous_; }

std::string tr(std::string_view chinese) { return tr(this_thread, chinese); }

std::string tr(Language language, std::string_view chinese) {
  if (language == Language::zh) return std::string(chinese);
  const Catalogue catalogue = english_catalogue();
  const CatalogueEntry* end =
      catalogue.entries + catalogue.size;  // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
  // The binary search relies on the entries being sorted by this same byte order.
  const CatalogueEntry* found =
      std::lower_bound(catalogue.entries, end, chinese,
                       [](const CatalogueEntry& entry, std::string_view key) { return entry.chinese < key; });
  // lower_bound may stop at the next larger text, so equality is checked too, after ruling out
  // `end`.
  if (found == end || found->chinese != chinese || found->text.empty()) return std::string(chinese);
  return std::string(found->text);
}

}  // namespace velmar::i18n
