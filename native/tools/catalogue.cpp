/*
 * Holds the fixed table of the tools this program knows, and the two ways to reach it: the whole
 * table in its order, or one row by its id. A row's `writer` and `config_target` tie the tool to
 * the configuration writer of that name and to the file it edits, below the home folder. Two rows
 * may share both, as codex and chatgpt-desktop do, so neither tells tools apart; the id does. The
 * table is constant and lives as long as the program, so the views and pointers handed out stay
 * valid and can be read from several threads without a lock.
 */
#include "native/tools/catalogue.hpp"

#include <array>

#include "native/support/i18n.hpp"

namespace velmar::tools {

namespace {

// One element for each argument, so "resume" and "--last" are two separate arguments, not one
// string with a space.
constexpr auto kCodexResume = std::to_array<std::string_view>({"resume", "--last"});
constexpr auto kClaudeResume = std::to_array<std::string_view>({"--continue"});
// The desktop ids of the desktop applications' Linux packages: the vendor's
// Debian package first, then the Flatpak builds.
constexpr auto kChatGptDesktopIds = std::to_array<std::string_view>({"chatgpt", "com.openai.ChatGPT"});
// to_array takes the length from the list, so another id can be added without changing a count.
constexpr auto kClaudeDesktopIds = std::to_array<std::string_view>({"claude-desktop", "com.anthropic.claude-desktop"});

// The rows in their order (the array takes its size from them).
constexpr auto kCatalogue = std::to_array<ToolEntry>({
    {.id = "codex",
     .name = i18n::N_("Codex 命令行"),
     .command = "codex",
     .npm_package = "@openai/codex",
     .supports_config = true,
     .writer = "codex",
     .config_target = ".codex/config.toml",
     .default_model = "gpt-5.6",
     .chooses_model = true,
     .resume_arguments = kCodexResume,
     .key_probe = true,
     .icon = "code"},
    {.id = "claude",
     .name = "Claude Code",
     .command = "claude",
     .npm_package = "@anthropic-ai/claude-code",
     .supports_config = true,
     .writer = "claude",
     .config_target = ".claude/settings.json",
     .default_model = "claude-opus-5",
     .chooses_model = false,
     .resume_arguments = kClaudeResume,
     .key_probe = true,
     .icon = "terminal"},
    {.id = "grok",
     .name = "Grok Build",
     .command = "grok",
     .npm_package = "@xai-official/grok",
     .supports_config = true,
     .writer = "grok",
     .config_target = ".grok/config.toml",
     .default_model = "grok-4.6",
     .chooses_model = true,
     .key_probe = true,
     .icon = "activity",
     .tile = IconTile::plain},
    {.id = "opencode",
     .name = "OpenCode",
     .command = "opencode",
     .npm_package = "opencode-ai",
     .supports_config = true,
     .writer = "opencode",
     .config_target = ".config/opencode/opencode.json",
     .default_model = "gpt-5.6",
     .chooses_model = true,
     .key_probe = true,
     .icon = "code"},
    {.id = "pi",
     .name = "Pi",
     .command = "pi",
     .npm_package = "@earendil-works/pi-coding-agent",
     .supports_config = true,
     .writer = "pi",
     .config_target = ".pi/agent/models.json",
     .default_model = "gpt-5.6",
     .chooses_model = true,
     .key_probe = true,
     .icon = "pi"},
    {.id = "openclaw", .name = "OpenClaw", .command = "openclaw", .npm_package = "openclaw", .icon = "box"},
    // The ChatGPT desktop application reads Codex's configuration; the
    // interface does not offer to write it.
    {.id = "chatgpt-desktop",
     .name = i18n::N_("ChatGPT 桌面版"),
     .kind = ToolKind::desktop,
     .command = "ChatGPT",
     .desktop = DesktopIdentity{.macos_bundle = "ChatGPT.app",
                                .linux_desktop_ids = kChatGptDesktopIds,
                                .store_product_id = "9PLM9XGG6VKS",
                                .start_failed = i18n::N_("启动 ChatGPT 失败：")},
     .writer = "codex",
     .config_target = ".codex/config.toml",
     .default_model = "gpt-5.6",
     .chooses_model = true,
     .key_probe = true,
     .icon = "cloud"},
    {.id = "claude-desktop",
     .name = i18n::N_("Claude 桌面版"),
     .kind = ToolKind::desktop,
     .command = "Claude",
     .desktop = DesktopIdentity{.macos_bundle = "Claude.app",
                                .linux_desktop_ids = kClaudeDesktopIds,
                                .start_failed = i18n::N_("启动 Claude 桌面版 失败：")},
     .writer = "claude_desktop",
     .key_probe = true,
     .icon = "cloud"},
});

}  // namespace

// The view covers rows of each kind, including openclaw, which names no writer or configuration
// file, so a caller has to check those fields before it uses them.
std::span<const ToolEntry> catalogue() { return kCatalogue; }

// Compares the whole id, case included, so "claude" does not match "claude-desktop". The argument
// is an id and not a writer's name: "claude_desktop", the writer of the last row, finds nothing.
// An unknown or empty id answers nullptr.
const ToolEntry* find_tool(std::string_view id) {
  // The loop must bind by reference: the address returned is that of the row in the table, where a
  // copy would be gone on return.
  for (const ToolEntry& entry : kCatalogue) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

}  // namespace velmar::tools
