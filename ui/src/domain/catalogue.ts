// What the interface knows of each tool besides its detection record: the
// catalogue records that come from the native catalogue rows through the
// generated module (scripts/build writes it), and what the tool list and the
// dialogs derive from them.

import { CATALOGUE, type CatalogueTool } from '../generated/catalogue';
import { t } from '../i18n';
import type { ProbeResult, ToolStatus } from '../generated/commands';

/**
 * The catalogue record of a tool: what the app knows of the tool besides its
 * detection record.
 */
export function catalogueTool(id: string): CatalogueTool | undefined {
  return CATALOGUE.find((tool) => tool.id === id);
}

export function isDesktopTool(id: string): boolean {
  return catalogueTool(id)?.kind === 'desktop';
}

/** The model the configuration dialog proposes. */
export function defaultModel(toolId: string): string {
  return catalogueTool(toolId)?.defaultModel ?? '';
}

/** The file configuration writes, as the user sees it ("~/..."). */
export function configTarget(toolId: string): string {
  return catalogueTool(toolId)?.configTarget ?? '';
}

/** Whether configuring the tool asks for a model the key can use. */
export function choosesModel(toolId: string): boolean {
  return catalogueTool(toolId)?.choosesModel ?? true;
}

/** A tool that writes no model accepts any; the others need one the key can use. */
export function modelAcceptable(
  toolId: string,
  model: string,
  result: ProbeResult | null,
): boolean {
  if (!choosesModel(toolId)) return true;
  return result !== null && result.models.includes(model.trim());
}

/** The line under a tool's name. */
export function toolStatusLine(tool: ToolStatus): string {
  if (!tool.installed) return t().overview.notInstalled;
  return typeof tool.version === 'string' && tool.version !== ''
    ? tool.version
    : t().overview.installed;
}
