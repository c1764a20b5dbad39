#pragma once
// The local AI tools the system knows, in their fixed order: one row per tool
// holding everything the system knows about that tool. The order is also the
// order of the tool list in the interface. Every module reads its per-tool
// facts from here; the interface gets its share through a TypeScript module
// printed from these rows at build time (velmar-catalogue-ts).

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "native/support/wire.hpp"

namespace velmar::tools {

enum class ToolKind {
  command_line,  // started in a terminal inside a working folder
  desktop,       // a desktop application, opened as a whole
};

// How a desktop application is known on each platform.
struct DesktopIdentity {
  // Its bundle in the applications folders ("ChatGPT.app").
  std::string_view macos_bundle{};
  // Its desktop ids on Linux (ID of ID.desktop), as its packages install it,
  // the preferred first.
  std::span<const std::string_view> linux_desktop_ids{};
  // Its product in the Windows store, when it is sold there.
  std::optional<std::string_view> store_product_id{};
  // The failure text of a launch, followed by the system's message.
  std::string_view start_failed{};
};

// The background of the tool's icon tile in the tool list.
enum class IconTile { green, plain };

struct ToolEntry {
  std::string_view id{};
  std::string_view name{};  // display name
  ToolKind kind = ToolKind::command_line;
  std::string_view command{};  // executable file name (the app name for desktop applications)
  std::optional<std::string_view> npm_package{};
  std::optional<DesktopIdentity> desktop{};  // set exactly for desktop applications
  // Whether the interface offers configuration (get_tool_statuses'
  // supportsConfig); configure_tool runs whatever writer the row names.
  bool supports_config = false;
  // The writer that points the tool at the gateway, by name (native/toolconfig
  // holds the writer behind each name, writers/NAME.cpp); empty: none.
  std::string_view writer{};
  // The writer's file, below the home folder.
  std::optional<std::string_view> config_target{};
  // The model the configuration dialog proposes.
  std::optional<std::string_view> default_model{};
  // Whether configuring asks for a model the key can use (a writer that
  // writes none does not).
  bool chooses_model = false;
  // The arguments that continue the last conversation; empty: cannot.
  std::span<const std::string_view> resume_arguments{};
  // Whether test_tool_connection probes a key for this tool.
  bool key_probe = false;
  // The interface's icon for the tool, by name.
  std::string_view icon{};
  IconTile tile = IconTile::green;

  [[nodiscard]] bool supports_install() const { return npm_package.has_value(); }
  [[nodiscard]] bool is_desktop() const { return kind == ToolKind::desktop; }
};

// All entries in catalogue order.
std::span<const ToolEntry> catalogue();

// The entry whose id equals `id` byte for byte, or nullptr.
const ToolEntry* find_tool(std::string_view id);

// The answer of install_tool, uninstall_tool and configure_tool.
struct ToolActionResult {
  std::string message;
  std::optional<std::string> details;
  std::vector<std::string> changed_files;
};
constexpr auto wire_description(wire::Of<ToolActionResult> /*tag*/) {
  return wire::record("ToolActionResult",
                      "What an install, uninstall or configuration change did: its message and the files it changed.",
                      wire::member("message", &ToolActionResult::message),
                      wire::member("details", &ToolActionResult::details),
                      wire::member("changedFiles", &ToolActionResult::changed_files));
}

}  // namespace velmar::tools
