import { CATALOGUE, type CatalogueTool } from './generated/catalogue';

/**
 * The catalogue record of a tool: what the app knows of the tool besides its
 * detection record. The records come from the native catalogue rows through
 * the generated module (scripts/build writes it).
 */
export function catalogueTool(id: string): CatalogueTool | undefined {
  return CATALOGUE.find((tool) => tool.id === id);
}
