// The window at its minimum size (920×640) and above, in both
// themes and both languages: the keys table and the four figures fit the
// workspace without scrolling sideways or wrapping.
import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { configPreview, KEYS, OVERVIEW_WITH_GROUPS, signedIn } from './fakeBridge';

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

// A long preview in the configure dialog at the smallest window: one scroll
// area (the dialog's body), its header and "写入配置" always in sight.
for (const theme of ['light', 'dark'] as const) {
  test(`920×640, ${theme}: the configure dialog with its preview keeps its actions in sight`, async ({
    page,
    openApp,
    shot,
  }) => {
    await page.setViewportSize({ width: 920, height: 640 });
    const before = Array.from({ length: 30 }, (_, i) => `# line ${i + 1}`).join('\n');
    await openApp(
      signedIn({
        test_tool_connection: {
          ok: { message: 'VELMAR 连接与密钥验证成功', models: ['o9', 'o9-mini'] },
        },
        preview_config_write: {
          ok: configPreview(
            '/home/alice/.codex/config.toml',
            `${before}\nmodel = "o3"\n`,
            `${before}\nmodel = "o9"\nexperimental_bearer_token = "sk-ve••••••••stuv"\n`,
          ),
        },
      }),
      { theme },
    );
    await page
      .locator('.tool-row[data-tool="codex"]')
      .getByRole('button', { name: '配置' })
      .click();
    const dialog = page.getByRole('dialog', { name: '配置 Codex 命令行' });
    await dialog.getByRole('button', { name: '测试连接' }).click();
    // The key may not use the default model: a caution, with the models offered.
    await expect(dialog.locator('.caution-line')).toBeVisible();
    await dialog.getByRole('combobox', { name: '此 Key 可用的模型' }).selectOption('o9');
    await expect(dialog.getByLabel('默认模型')).toHaveValue('o9');
    await expect(dialog.locator('.success-line')).toBeVisible();
    await expect(dialog.locator('.diff-line').first()).toBeVisible();

    const scrollers = await dialog.evaluate((element) =>
      [element, ...element.querySelectorAll('*')]
        .filter((e) => {
          const overflow = getComputedStyle(e).overflowY;
          return (overflow === 'auto' || overflow === 'scroll') && e.scrollHeight > e.clientHeight;
        })
        .map((e) => e.className),
    );
    expect(scrollers).toEqual(['modal-body']);
    const write = dialog.getByRole('button', { name: '写入配置' });
    const title = dialog.getByRole('heading', { name: '配置 Codex 命令行' });
    for (const position of ['top', 'bottom'] as const) {
      await dialog.locator('.modal-body').evaluate((body, where) => {
        body.scrollTop = where === 'top' ? 0 : body.scrollHeight;
      }, position);
      await expect(write).toBeInViewport({ ratio: 1 });
      await expect(title).toBeInViewport({ ratio: 1 });
      // Nothing of the form is drawn over the buttons.
      const box = (await write.boundingBox())!;
      const hit = await page.evaluate(
        ([x, y]) => document.elementFromPoint(x!, y!)?.closest('button')?.textContent ?? '',
        [box.x + box.width / 2, box.y + box.height / 2],
      );
      expect(hit).toBe('写入配置');
      await shot(`min-${theme}-configure-preview-${position}`);
    }
  });
}
