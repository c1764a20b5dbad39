#pragma once
// The languages the app speaks and the texts it shows in them. Chinese is
// the source language: every text is written in Chinese where it is used and
// passes through `tr`, which gives it in the language of the command being
// answered, from the translators' catalogue (po/LANG.po, compiled into the
// program at build time). A text the catalogue lacks stays Chinese.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "native/support/wire.hpp"

namespace velmar::i18n {

enum class Language : std::uint8_t { zh, en };
constexpr auto wire_description(wire::Of<Language> /*tag*/) {
  return wire::choice<Language>({{Language::zh, "zh"}, {Language::en, "en"}});
}

// "zh" or "en".
std::string_view code(Language language);
// The language of a code ("zh", "en"); nothing for any other.
std::optional<Language> from_code(std::string_view code);

// The language a desktop's locale asks for: the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty decides; "en…" gives
// English, anything else (a "zh…" locale, C, POSIX, no locale) Chinese.
Language from_locale(const std::optional<std::string>& lc_all, const std::optional<std::string>& lc_messages,
                     const std::optional<std::string>& lang);

// The language texts of this thread are given in: set for the length of a
// command by the dispatcher, Chinese otherwise.
Language current();

// Sets this thread's language while it lives.
class LanguageScope {
 public:
  explicit LanguageScope(Language language);
  ~LanguageScope();
  LanguageScope(const LanguageScope&) = delete;
  LanguageScope& operator=(const LanguageScope&) = delete;
  LanguageScope(LanguageScope&&) = delete;
  LanguageScope& operator=(LanguageScope&&) = delete;

 private:
  Language previous_;
};

// `chinese` in this thread's language.
std::string tr(std::string_view chinese);
// `chinese` in `language`.
std::string tr(Language language, std::string_view chinese);

// Marks a text for the catalogue where it is defined (a constant), to be
// given through `tr` where it is used.
constexpr std::string_view N_(std::string_view chinese) { return chinese; }  // NOLINT(readability-identifier-naming)

// The catalogue of one language: its entries sorted by their Chinese text.
struct CatalogueEntry {
  std::string_view chinese;
  std::string_view text;
};
struct Catalogue {
  const CatalogueEntry* entries;
  std::size_t size;
};
// Defined by the generated catalogue source.
Catalogue english_catalogue();

}  // namespace velmar::i18n
