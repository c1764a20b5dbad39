#include "native/tools/catalogue.hpp"

namespace velmar::tools {

namespace {

using std::nullopt;

constexpr std::array<ToolEntry, 8> kCatalogue{{
    {"codex", "Codex 命令行", "codex", "@openai/codex", nullopt, true, nullopt},
    {"claude", "Claude Code", "claude", "@anthropic-ai/claude-code", nullopt, true, nullopt},
    {"grok", "Grok Build", "grok", "@xai-official/grok", nullopt, true, nullopt},
    {"opencode", "OpenCode", "opencode", "opencode-ai", nullopt, true, nullopt},
    {"pi", "Pi", "pi", "@earendil-works/pi-coding-agent", nullopt, true, nullopt},
    {"openclaw", "OpenClaw", "openclaw", "openclaw", nullopt, false, nullopt},
    {"chatgpt-desktop", "ChatGPT 桌面版", "ChatGPT", nullopt, "9PLM9XGG6VKS", false, "ChatGPT.app"},
    {"claude-desktop", "Claude 桌面版", "Claude", nullopt, nullopt, false, "Claude.app"},
}};

}  // namespace

std::span<const ToolEntry> catalogue() { return kCatalogue; }

const ToolEntry* find_tool(std::string_view id) {
  for (const ToolEntry& entry : kCatalogue) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

OrderedJson to_json(const ToolActionResult& result) {
  OrderedJson out;
  out["message"] = result.message;
  out["details"] = result.details ? OrderedJson(*result.details) : OrderedJson(nullptr);
  out["changedFiles"] = result.changed_files;
  return out;
}

}  // namespace velmar::tools
