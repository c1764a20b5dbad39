#include "native/toolconfig/toml_config.hpp"

#include <vector>

#include "native/support/text.hpp"
#include "native/toolconfig/json_config.hpp"
#include "native/toolconfig/replace.hpp"

namespace velmar::toolconfig {

Result<toml::Document> load_toml_document(platform::FileSystem& fs, const std::string& path) {
  auto content = read_existing_config(fs, path);
  if (!content) return fail(std::move(content.error()));
  if (!*content) return toml::Document();
  // The file may hold a key anywhere, even in a key's name: the error gives
  // the position and the reason, never the text.
  auto document = toml::Document::parse(std::move(**content), toml::ErrorDetail::position_only);
  if (!document) return fail("现有 TOML 配置无法解析，未进行覆盖：" + document.error());
  return std::move(*document);
}

Status strip_auth_headers(toml::Table headers) {
  std::vector<std::string> doomed;
  for (std::string& key : headers.keys()) {
    if (is_auth_like_header(key)) doomed.push_back(std::move(key));
  }
  for (const std::string& key : doomed) {
    if (toml::Status removed = headers.remove(key); !removed) return fail(removed.error());
  }
  return {};
}

}  // namespace velmar::toolconfig
