#include "native/toolconfig/toml_config.hpp"

#include <vector>

#include "native/support/i18n.hpp"
#include "native/toolconfig/json_config.hpp"

namespace velmar::toolconfig {

namespace {

template <class Create>
std::optional<toml::Table> table_member(toml::Table parent, std::string_view key, Edits& edits, Create create) {
  if (parent.contains(key)) return parent.find_table(key);
  auto created = create(parent, key);
  if (!created) {
    edits(Status(fail(created.error())));
    return std::nullopt;
  }
  return *created;
}

}  // namespace

Result<toml::Document> parse_toml_config(const std::optional<std::string>& text) {
  if (!text) return toml::Document();
  // The file may hold a key anywhere, even in a key's name: the error gives
  // the position and the reason, never the text.
  auto document = toml::Document::parse(std::string(*text), toml::ErrorDetail::position_only);
  if (!document) return fail(i18n::tr("现有 TOML 配置无法解析，未进行覆盖：") + document.error());
  return std::move(*document);
}

Status strip_auth_headers(toml::Table headers) {
  std::vector<std::string> doomed;
  for (std::string& key : headers.keys()) {
    if (is_auth_like_header(key)) doomed.push_back(std::move(key));
  }
  for (const std::string& key : doomed) {
    TRY(headers.remove(key));
  }
  return {};
}

std::optional<toml::Table> standard_table(toml::Table parent, std::string_view key, Edits& edits) {
  return table_member(parent, key, edits, [](toml::Table p, std::string_view k) { return p.ensure_table(k); });
}

std::optional<toml::Table> inline_table(toml::Table parent, std::string_view key, Edits& edits) {
  return table_member(parent, key, edits, [](toml::Table p, std::string_view k) { return p.ensure_inline_table(k); });
}

std::optional<std::string> string_member(const toml::Table& table, std::string_view key) {
  auto node = table.get(key);
  if (!node || node->kind() != toml::Kind::string) return std::nullopt;
  return std::string(node->as_string());
}

}  // namespace velmar::toolconfig
