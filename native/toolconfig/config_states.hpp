#pragma once
// Where each tool's configuration file points: at this build's gateway,
// elsewhere, nowhere readable, or no file at all. Read with the reader of the
// tool's writer; the key itself never leaves, only its SHA-256.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/support/result.hpp"
#include "native/support/wire.hpp"
#include "native/toolconfig/context.hpp"

namespace velmar::toolconfig {

enum class ConfigState {
  connected,   // sends requests to the gateway origin of the context
  other,       // exists and points elsewhere (or nowhere the writer sets)
  unreadable,  // no regular file, too large, not UTF-8 or not parsed
  none,        // no file
};
constexpr auto wire_description(wire::Of<ConfigState> /*tag*/) {
  return wire::choice<ConfigState>({{ConfigState::connected, "connected"},
                                    {ConfigState::other, "other"},
                                    {ConfigState::unreadable, "unreadable"},
                                    {ConfigState::none, "none"}});
}

struct ToolConfigState {
  std::string tool_id;
  ConfigState state = ConfigState::none;
  // Lower-case hexadecimal SHA-256 of the key, when connected with one.
  std::optional<std::string> key_fingerprint;
  // Connected, but members this app wrote no longer hold what it wrote (the
  // user, the tool or another program changed them since).
  bool changed_outside = false;
};
constexpr auto wire_description(wire::Of<ToolConfigState> /*tag*/) {
  return wire::record("ToolConfigState",
                      "Where a tool's configuration file points; keyFingerprint is the SHA-256 of its key; "
                      "changedOutside: connected, but what this app wrote there has been changed since.",
                      wire::member("toolId", &ToolConfigState::tool_id), wire::member("state", &ToolConfigState::state),
                      wire::member("keyFingerprint", &ToolConfigState::key_fingerprint),
                      wire::member("changedOutside", &ToolConfigState::changed_outside));
}

// Whether `base_url` has the origin (scheme, host and port, default ports
// left out) of `origin`.
bool same_origin(std::string_view base_url, std::string_view origin);

// One record per tool whose writer has a reader, in catalogue order (tools
// that share a file each get theirs).
Result<std::vector<ToolConfigState>> tool_config_states(const ConfigContext& context);

}  // namespace velmar::toolconfig
