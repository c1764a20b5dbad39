import { describe, expect, it } from 'vitest';
import { CATALOGUE } from '../../src/generated/catalogue';
import { TOOL_ICONS } from '../../src/pages/OverviewPage';
import { catalogueTool } from '../../src/domain/catalogue';

// The generated module as the interface reads it: every record usable by the
// dialogs and the tool list.
describe('tool catalogue module', () => {
  it('holds each tool once, found by its id', () => {
    const ids = CATALOGUE.map((tool) => tool.id);
    expect(new Set(ids).size).toBe(ids.length);
    for (const tool of CATALOGUE) expect(catalogueTool(tool.id)).toBe(tool);
    expect(catalogueTool('Codex')).toBeUndefined();
  });

  it.each(CATALOGUE.map((tool) => [tool.id, tool] as const))(
    '%s: a known kind, icon and tile',
    (_, tool) => {
      expect(['command-line', 'desktop']).toContain(tool.kind);
      expect(TOOL_ICONS[tool.icon]).toBeDefined();
      expect(['green', 'plain']).toContain(tool.tile);
      if (tool.configTarget !== null) expect(tool.configTarget.startsWith('~/')).toBe(true);
      if (tool.choosesModel) expect(tool.defaultModel).not.toBeNull();
      if (tool.resumable) expect(tool.kind).toBe('command-line');
    },
  );
});
