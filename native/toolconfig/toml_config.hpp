#pragma once
// Reading and editing the tools' TOML configuration files through the
// format-preserving editor: what the TOML writers share.

#include <optional>
#include <string>
#include <string_view>

#include "native/support/result.hpp"
#include "native/toml/toml.hpp"

namespace velmar::toolconfig {

// The TOML document a file's text holds: an empty document when there is no
// file; a failure when the text is not valid TOML (the parser's "line L,
// column C: ..." text after the prefix, without any of the document's text).
Result<toml::Document> parse_toml_config(const std::optional<std::string>& text);

// Removes every auth-like header from a header table (standard or inline);
// other keys stay.
Status strip_auth_headers(toml::Table headers);

// Keeps the text of the first edit that failed; the writer then discards the
// document and reports it with its own prefix. An edit fails only for text
// the editor cannot write (a key or value that is not UTF-8).
class Edits {
 public:
  void operator()(const Status& status) {
    if (!error_ && !status) error_ = status.error();
  }
  [[nodiscard]] const std::optional<std::string>& error() const { return error_; }

 private:
  std::optional<std::string> error_;
};

// The table under `key`: created with its own header (standard_table) or
// inline (inline_table) when absent. Unset when the key holds something else
// than a table, or the creation failed (see `edits`).
std::optional<toml::Table> standard_table(toml::Table parent, std::string_view key, Edits& edits);
std::optional<toml::Table> inline_table(toml::Table parent, std::string_view key, Edits& edits);

// The text under `key`, when it is a string.
std::optional<std::string> string_member(const toml::Table& table, std::string_view key);

}  // namespace velmar::toolconfig
