#include "native/toolconfig/configure.hpp"

#include <array>

#include "native/support/api_key.hpp"
#include "native/support/text.hpp"

namespace velmar::toolconfig {

namespace {

constexpr std::size_t kMaxModelBytes = 128;

Result<ChangedFiles> claude_settings(const ConfigContext& context, std::string_view api_key, std::string_view) {
  return write_claude_settings(context, api_key);
}

// The Claude desktop application has no configuration this platform can
// write; nothing is read, created or written.
Result<ChangedFiles> refuse_claude_desktop(const ConfigContext&, std::string_view, std::string_view) {
  return fail("当前平台尚未提供 Claude 桌面策略适配器");
}

constexpr std::array kWriters = {
    WriterEntry{"codex", &write_codex_config},
    WriterEntry{"chatgpt-desktop", &write_codex_config},
    WriterEntry{"claude", &claude_settings},
    WriterEntry{"grok", &write_grok_config},
    WriterEntry{"opencode", &write_opencode_config},
    WriterEntry{"pi", &write_pi_models},
    WriterEntry{"claude-desktop", &refuse_claude_desktop},
};

const WriterEntry* find_writer(std::string_view tool_id) {
  for (const WriterEntry& entry : kWriters) {
    if (entry.tool_id == tool_id) return &entry;
  }
  return nullptr;
}

}  // namespace

ConfigWriteLock& process_config_write_lock() {
  static ConfigWriteLock lock;
  return lock;
}

std::span<const WriterEntry> writer_table() { return kWriters; }

Result<tools::ToolActionResult> configure_tool(const ConfigContext& context, ConfigWriteLock& lock,
                                               std::string_view tool_id, std::string_view api_key,
                                               std::string_view model) {
  return lock.run([&]() -> Result<tools::ToolActionResult> {
    const std::string_view key = text::trim(api_key);
    const std::string_view trimmed_model = text::trim(model);
    // The key test's own rule: a key it refuses is never written either.
    if (!api_key::is_valid(key)) return fail(std::string(api_key::kInvalidText));
    if (trimmed_model.empty() || trimmed_model.size() > kMaxModelBytes) return fail("模型名称无效");

    const WriterEntry* entry = find_writer(tool_id);
    if (entry == nullptr) return fail("该工具尚未提供配置适配器");
    auto changed = entry->write(context, key, trimmed_model);
    if (!changed) return fail(changed.error());

    tools::ToolActionResult result;
    result.message =
        tool_id.ends_with("-desktop") ? "VELMAR 桌面配置已写入，请完全退出并重新打开对应 APP" : "VELMAR 配置已写入";
    for (const std::string& file : *changed) result.changed_files.push_back(text::lossy_utf8(file));
    return result;
  });
}

}  // namespace velmar::toolconfig
