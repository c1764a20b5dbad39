// The window at its minimum size (920×640) and above, in both
// themes and both languages: the keys table and the four figures fit the
// workspace without scrolling sideways or wrapping.
import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { KEYS, OVERVIEW_WITH_GROUPS, signedIn } from './fakeBridge';

/** Keys whose texts are as long as the table meets them. */
const LONG_KEYS = [
  ...KEYS,
  {
    id: 14,
    name: 'A key with quite a long name for the team',
    key: 'sk-velmar-zyxwvutsrqponmlkjihgfedcba9876543210',
    created_at: new Date(2026, 11, 24, 12).toISOString(),
    group_id: 2,
    quota: 12345.67,
    status: 'inactive',
    usage: { total_cost: 9876.54 },
  },
];

const OVERVIEW = {
  ...OVERVIEW_WITH_GROUPS,
  profile: { balance: 12345.67 },
  usage: { today_cost: 1234.56, request_count: 1234567 },
  groups: [
    { id: 1, name: '默认分组' },
    { id: 2, name: 'Claude 专线' },
  ],
};

/** How far the element's content reaches past its own width. */
function overflow(page: Page, selector: string) {
  return page.locator(selector).evaluate((element) => element.scrollWidth - element.clientWidth);
}

for (const size of [
  { width: 920, height: 640 },
  { width: 1024, height: 700 },
  { width: 1180, height: 760 },
  { width: 1440, height: 900 },
]) {
  for (const theme of ['light', 'dark'] as const) {
    for (const language of ['zh', 'en'] as const) {
      test(`${size.width}×${size.height}, ${theme}, ${language}: the figures and the keys table fit`, async ({
        page,
        openApp,
        shot,
      }) => {
        await page.setViewportSize(size);
        await openApp(
          signedIn({
            get_overview: { ok: OVERVIEW },
            list_api_keys: { ok: { items: LONG_KEYS, total: LONG_KEYS.length } },
            set_language: { ok: { language } },
          }),
          { theme, language },
        );
        await expect(page.locator('html')).toHaveAttribute(
          'lang',
          language === 'zh' ? 'zh-CN' : 'en-US',
        );
        const figures = page.locator('.figure');
        await expect(figures).toHaveCount(4);
        await expect(figures.first().locator('.figure-value')).not.toHaveText('');
        const tops = await figures.evaluateAll((cells) =>
          cells.map((cell) => Math.round(cell.getBoundingClientRect().top)),
        );
        // One row of four, or two rows of two; never three and one.
        const rows = new Set(tops).size;
        expect([1, 2]).toContain(rows);
        if (rows === 2) expect(tops[0]).toBe(tops[1]);
        if (rows === 2) expect(tops[2]).toBe(tops[3]);
        // Each figure on one line.
        const lines = await page
          .locator('.figure-value')
          .evaluateAll((values) =>
            values.map((e) =>
              Math.round(
                e.getBoundingClientRect().height / parseFloat(getComputedStyle(e).lineHeight),
              ),
            ),
          );
        expect(lines).toEqual([1, 1, 1, 1]);
        expect(await overflow(page, '.workspace')).toBeLessThanOrEqual(0);
        if (size.width === 920) await shot(`min-${theme}-${language}-overview`);

        await page.locator('.nav-button').nth(1).click();
        await expect(page.locator('.key-table tbody tr')).toHaveCount(LONG_KEYS.length);
        expect(await overflow(page, '.table-wrap')).toBeLessThanOrEqual(0);
        expect(await overflow(page, '.workspace')).toBeLessThanOrEqual(0);
        // Status and Delete are in sight, inside the workspace.
        const workspace = await page.locator('.workspace').boundingBox();
        for (const control of [
          page.locator('.pill').last(),
          page.locator('.key-table tbody tr').last().locator('.icon-button.danger'),
        ]) {
          const box = await control.boundingBox();
          expect(box).not.toBeNull();
          expect(box!.x + box!.width).toBeLessThanOrEqual(workspace!.x + workspace!.width);
        }
        if (size.width === 920) await shot(`min-${theme}-${language}-keys`);
      });
    }
  }
}
