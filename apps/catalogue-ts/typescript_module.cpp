#include "apps/catalogue-ts/typescript_module.hpp"

#include "native/tools/catalogue.hpp"

namespace velmar::catalogue_ts {

namespace {

OrderedJson optional_text(const std::optional<std::string_view>& value) {
  return value ? OrderedJson(std::string(*value)) : OrderedJson(nullptr);
}

constexpr std::string_view kHeader = R"(// Generated from the tool catalogue (native/tools/catalogue.cpp) by
// velmar-catalogue-ts; scripts/build writes it. Do not edit.

export type ToolKind = 'command-line' | 'desktop';
export type IconTile = 'green' | 'plain';

/** What the interface knows of one tool besides its get_tool_statuses record. */
export interface CatalogueTool {
  id: string;
  kind: ToolKind;
  /** The file configuration writes, as the user sees it ("~/..."). */
  configTarget: string | null;
  /** The model the configuration dialog proposes. */
  defaultModel: string | null;
  /** Whether configuring asks for a model the key can use. */
  choosesModel: boolean;
  /** Whether the tool can continue its last conversation. */
  resumable: boolean;
  /** The icon's name. */
  icon: string;
  tile: IconTile;
  /** Whether the app installs and uninstalls the tool (through npm). */
  supportsInstall: boolean;
  /** Whether the interface offers to configure the tool. */
  supportsConfig: boolean;
}

export const CATALOGUE: readonly CatalogueTool[] = [
)";

}  // namespace

OrderedJson interface_records() {
  OrderedJson records = OrderedJson::array();
  for (const tools::ToolEntry& tool : tools::catalogue()) {
    OrderedJson record;
    record["id"] = std::string(tool.id);
    record["kind"] = tool.is_desktop() ? "desktop" : "command-line";
    record["configTarget"] =
        tool.config_target ? OrderedJson("~/" + std::string(*tool.config_target)) : OrderedJson(nullptr);
    record["defaultModel"] = optional_text(tool.default_model);
    record["choosesModel"] = tool.chooses_model;
    record["resumable"] = !tool.resume_arguments.empty();
    record["icon"] = std::string(tool.icon);
    record["tile"] = tool.tile == tools::IconTile::plain ? "plain" : "green";
    record["supportsInstall"] = tool.supports_install();
    record["supportsConfig"] = tool.supports_config;
    records.push_back(std::move(record));
  }
  return records;
}

std::string typescript_module() {
  std::string out(kHeader);
  for (const OrderedJson& record : interface_records()) {
    // JSON text is a TypeScript expression; non-ASCII stays as it is.
    out += "  " + record.dump() + ",\n";
  }
  out += "];\n";
  return out;
}

}  // namespace velmar::catalogue_ts
