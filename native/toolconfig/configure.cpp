#include "native/toolconfig/configure.hpp"

#include <array>

#include "native/support/api_key.hpp"
#include "native/support/path.hpp"
#include "native/support/text.hpp"

namespace velmar::toolconfig {

namespace {

constexpr std::size_t kMaxModelBytes = 128;

Result<ConfigWrite> claude_settings(const ConfigContext& context, std::string_view relative, std::string_view api_key,
                                    std::string_view /*model*/) {
  return write_claude_settings(context, relative, api_key);
}

// The Claude desktop application has no configuration this platform can
// write; nothing is read, created or written.
Result<ConfigWrite> refuse_claude_desktop(const ConfigContext& /*context*/, std::string_view /*relative*/,
                                          std::string_view /*api_key*/, std::string_view /*model*/) {
  return fail("当前平台尚未提供 Claude 桌面策略适配器");
}

constexpr std::array kWriters = {
    WriterEntry{tools::ConfigWriter::codex_toml, &write_codex_config, kCodexBackups, &read_codex_config},
    WriterEntry{tools::ConfigWriter::grok_toml, &write_grok_config, kGrokBackups, &read_grok_config},
    WriterEntry{tools::ConfigWriter::claude_settings, &claude_settings, kClaudeBackups, &read_claude_settings},
    WriterEntry{tools::ConfigWriter::opencode_json, &write_opencode_config, kOpenCodeBackups, &read_opencode_config},
    WriterEntry{tools::ConfigWriter::pi_models, &write_pi_models, kPiBackups, &read_pi_models},
    WriterEntry{tools::ConfigWriter::claude_desktop_policy, &refuse_claude_desktop, {}, nullptr},
};

}  // namespace

void ConfigWriteLock::remember_write(std::string_view tool_id, LastWrite write) {
  last_writes_.insert_or_assign(std::string(tool_id), std::move(write));
}

std::optional<LastWrite> ConfigWriteLock::last_write(std::string_view tool_id) const {
  auto it = last_writes_.find(tool_id);
  if (it == last_writes_.end()) return std::nullopt;
  return it->second;
}

void ConfigWriteLock::forget_writes_of(std::string_view target) {
  std::erase_if(last_writes_, [&](const auto& entry) { return entry.second.target == target; });
}

ConfigWriteLock& process_config_write_lock() {
  static ConfigWriteLock lock;
  return lock;
}

const WriterEntry* find_writer_entry(tools::ConfigWriter name) {
  for (const WriterEntry& entry : kWriters) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

Writer find_writer(tools::ConfigWriter name) {
  const WriterEntry* entry = find_writer_entry(name);
  return entry != nullptr ? entry->write : nullptr;
}

Result<tools::ToolActionResult> configure_tool(const ConfigContext& context, ConfigWriteLock& lock,
                                               std::string_view tool_id, std::string_view api_key,
                                               std::string_view model) {
  return lock.run([&]() -> Result<tools::ToolActionResult> {
    const std::string_view key = text::trim(api_key);
    const std::string_view trimmed_model = text::trim(model);
    // The key test's own rule: a key it refuses is never written either.
    if (!api_key::is_valid(key)) return fail(std::string(api_key::kInvalidText));
    if (trimmed_model.empty() || trimmed_model.size() > kMaxModelBytes) return fail("模型名称无效");

    const tools::ToolEntry* tool = tools::find_tool(tool_id);
    const Writer write = tool != nullptr ? find_writer(tool->writer) : nullptr;
    if (write == nullptr) return fail("该工具尚未提供配置适配器");
    auto written = write(context, tool->config_target.value_or(""), key, trimmed_model);
    if (!written) return fail(written.error());
    lock.forget_writes_of(written->target);
    std::optional<std::string> backup_name;
    if (written->backup) backup_name = std::string(path::file_name(*written->backup));
    lock.remember_write(tool_id, LastWrite{written->target, std::move(backup_name)});

    tools::ToolActionResult result;
    result.message = tool->is_desktop() ? "VELMAR 桌面配置已写入，请完全退出并重新打开对应 APP" : "VELMAR 配置已写入";
    result.changed_files.push_back(text::lossy_utf8(written->target));
    return result;
  });
}

}  // namespace velmar::toolconfig
