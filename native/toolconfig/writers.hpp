#pragma once
// One writer per tool format. Each loads the tool's file (`relative`, below the
// home folder: the catalogue row's), changes only its own keys, and hands the
// whole document to replace_config_file. The answer names the one file
// written and the backup taken of the file it replaced.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/support/result.hpp"
#include "native/toolconfig/context.hpp"

namespace velmar::toolconfig {

// What one write did: the file written (its absolute path) and the path of
// the backup taken of the file it replaced; no backup when there was no file
// (the write made it).
struct ConfigWrite {
  std::string target;
  std::optional<std::string> backup;
};

// Codex's config.toml: the default model, the active provider "velmar" and
// its entry with the gateway's base URL, the key as bearer token and the
// actor header. Also used for the ChatGPT desktop application.
Result<ConfigWrite> write_codex_config(const ConfigContext& context, std::string_view relative,
                                       std::string_view api_key, std::string_view model);

// Grok's config.toml: the model list endpoint, API-key authentication, the
// default and web-search model, and the model's own entry.
Result<ConfigWrite> write_grok_config(const ConfigContext& context, std::string_view relative, std::string_view api_key,
                                      std::string_view model);

// Claude Code's settings.json: the gateway origin, the key and the traffic
// switch in its `env` object (the model is not written).
Result<ConfigWrite> write_claude_settings(const ConfigContext& context, std::string_view relative,
                                          std::string_view api_key);

// OpenCode's opencode.json: the "velmar" provider, its options and the model
// entry, and the default model "velmar/<model>".
Result<ConfigWrite> write_opencode_config(const ConfigContext& context, std::string_view relative,
                                          std::string_view api_key, std::string_view model);

// Pi's models.json: the "velmar" provider and the model in its list.
Result<ConfigWrite> write_pi_models(const ConfigContext& context, std::string_view relative, std::string_view api_key,
                                    std::string_view model);

// Each writer's folder of backups (below the application data folder's
// "backups").
inline constexpr std::string_view kCodexBackups = "codex";
inline constexpr std::string_view kGrokBackups = "grok";
inline constexpr std::string_view kClaudeBackups = "claude";
inline constexpr std::string_view kOpenCodeBackups = "opencode";
inline constexpr std::string_view kPiBackups = "pi";

// Where a tool's file sends its requests and with which key, as read back
// from the places its writer writes them.
struct ConfigEndpoint {
  std::optional<std::string> base_url;
  std::optional<std::string> api_key;
};

// One reader per writer: each loads the file `path` as its writer does (a
// failure when it cannot be read or parsed) and finds the base URL and key
// the tool uses. A file without them answers an empty endpoint.
Result<ConfigEndpoint> read_codex_config(platform::FileSystem& fs, const std::string& path);
Result<ConfigEndpoint> read_grok_config(platform::FileSystem& fs, const std::string& path);
Result<ConfigEndpoint> read_claude_settings(platform::FileSystem& fs, const std::string& path);
Result<ConfigEndpoint> read_opencode_config(platform::FileSystem& fs, const std::string& path);
Result<ConfigEndpoint> read_pi_models(platform::FileSystem& fs, const std::string& path);

inline constexpr std::string_view kOpenCodeSchema = "https://opencode.ai/config.json";

}  // namespace velmar::toolconfig
