#include "native/toolconfig/toml_config.hpp"

#include <vector>

#include "native/support/text.hpp"
#include "native/toolconfig/json_config.hpp"

namespace velmar::toolconfig {

Result<toml::Document> load_toml_document(FileSystem& fs, const std::string& path) {
  if (!fs.status(path)) return toml::Document();
  auto content = fs.read_file(path);
  if (!content) return fail("读取配置失败：" + content.error());
  if (!text::is_valid_utf8(*content)) return fail("读取配置失败：stream did not contain valid UTF-8");
  auto document = toml::Document::parse(std::move(*content));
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
