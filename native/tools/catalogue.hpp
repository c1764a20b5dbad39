#pragma once
// The eight local AI tools the system knows, in their fixed order. The order
// is also the order of the tool list in the interface.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "native/support/json.hpp"

namespace velmar::tools {

struct ToolEntry {
  std::string_view id;
  std::string_view name;     // display name
  std::string_view command;  // executable file name (the app name for desktop entries)
  std::optional<std::string_view> npm_package;
  std::optional<std::string_view> store_product_id;
  bool supports_config;
  // Bundle searched for by desktop entries ("ChatGPT.app"), else nothing.
  std::optional<std::string_view> app_bundle;

  [[nodiscard]] bool supports_install() const { return npm_package.has_value(); }
  [[nodiscard]] bool is_desktop() const { return id.ends_with("-desktop"); }
};

// All eight entries in catalogue order.
std::span<const ToolEntry> catalogue();

// The entry whose id equals `id` byte for byte, or nullptr.
const ToolEntry* find_tool(std::string_view id);

// The answer of install_tool, uninstall_tool and configure_tool.
struct ToolActionResult {
  std::string message;
  std::optional<std::string> details;
  std::vector<std::string> changed_files;
};

// {"message", "details", "changedFiles"} in that order.
OrderedJson to_json(const ToolActionResult& result);

}  // namespace velmar::tools
