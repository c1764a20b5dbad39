// The Claude desktop application: its configuration is a policy this
// platform cannot write; nothing is read, created or written.

#include "native/support/i18n.hpp"
#include "native/toolconfig/writer.hpp"

namespace velmar::toolconfig {

namespace {

Result<std::string> refuse(const ConfigContext& /*context*/, const std::optional<std::string>& /*current*/,
                           std::string_view /*api_key*/, std::string_view /*model*/, const TextBound& /*bound*/) {
  return fail(i18n::tr("当前平台尚未提供 Claude 桌面策略适配器"));
}

}  // namespace

extern const WriterEntry writer_claude_desktop{"claude_desktop", {}, TextFormat::plain, &refuse, nullptr};

}  // namespace velmar::toolconfig
