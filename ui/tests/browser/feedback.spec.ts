// What the page tells the user as they act: banners that belong to their
// action, the keys page's feedback, the page's own tooltips, the theme that
// follows the desktop, and paths below home from "~/". At the smallest
// window (920×640), in both themes.
import type { Page } from '@playwright/test';
import { calls, expect, test } from './fixtures';
import { KEYS, signedIn } from './fakeBridge';

const TARGET = '/home/alice/.codex/config.toml';

const CONNECTED = {
  toolId: 'codex',
  state: 'connected',
  keyFingerprint: null,
  changedOutside: false,
};

function scenario(extra: Parameters<typeof signedIn>[0] = {}) {
  return signedIn({
    list_api_keys: { ok: { items: KEYS, total: KEYS.length } },
    get_tool_config_states: { ok: [CONNECTED] },
    disconnect_tool: {
      ok: { message: `已断开 VELMAR：${TARGET}`, details: null, changedFiles: [TARGET] },
    },
    delete_api_key: { ok: null },
    update_api_key: { ok: {} },
    ...extra,
  });
}

async function disconnect(page: Page) {
  page.on('dialog', (question) => void question.accept());
  await page.locator('.tool-row[data-tool="codex"]').getByRole('button', { name: /更多$/ }).click();
  await page.getByRole('menuitem', { name: '断开 VELMAR' }).click();
  const banner = page.locator('.banner-success');
  // The path as the dialogs show it.
  await expect(banner.locator('.banner-text')).toHaveText('已断开 VELMAR：~/.codex/config.toml');
  await expect(banner.getByRole('button', { name: '撤销' })).toBeVisible();
}

for (const theme of ['light', 'dark'] as const) {
  test.describe(`920×640, ${theme}`, () => {
    test.beforeEach(async ({ page }) => {
      await page.setViewportSize({ width: 920, height: 640 });
    });

    test('a banner goes with its page; a deletion shows its own', async ({
      page,
      openApp,
      shot,
    }) => {
      await openApp(scenario(), { theme });
      await disconnect(page);
      await page.getByRole('button', { name: 'API 密钥' }).click();
      await expect(page.locator('.banner')).toHaveCount(0);
      await page
        .locator('.key-table tbody tr')
        .first()
        .getByRole('button', { name: '删除密钥' })
        .click();
      const banner = page.locator('.banner-success');
      await expect(banner).toHaveText('已删除密钥“Codex 工作站”');
      await expect(banner.getByRole('button', { name: '撤销' })).toHaveCount(0);
      await shot(`min-${theme}-keys-deleted`);
    });

    test('a banner goes with another language', async ({ page, openApp }) => {
      await openApp(scenario({ clear_spend_history: { ok: null } }), { theme });
      await page.getByRole('button', { name: '设置' }).click();
      page.on('dialog', (question) => void question.accept());
      await page.getByRole('button', { name: '清除消费记录' }).click();
      await expect(page.locator('.banner-success')).toHaveText('消费记录已清除');
      await page.evaluate(() => window.__fake.setReply('set_language', { ok: { language: 'en' } }));
      await page.getByRole('button', { name: 'English' }).click();
      await expect(page.getByRole('heading', { name: 'Settings' })).toBeVisible();
      await expect(page.locator('.banner')).toHaveCount(0);
    });

    test('the keys page says what each change did, and its columns stay put', async ({
      page,
      openApp,
      context,
      shot,
    }) => {
      await context.grantPermissions(['clipboard-read', 'clipboard-write']);
      await openApp(scenario(), { theme });
      await page.getByRole('button', { name: 'API 密钥' }).click();
      const first = page.locator('.key-table tbody tr').first();
      const pill = first.locator('.pill');
      await expect(pill).toHaveAccessibleDescription('点击停用此密钥');
      const widths = () =>
        page
          .locator('.key-table th')
          .evaluateAll((heads) => heads.map((h) => Math.round(h.getBoundingClientRect().width)));
      const before = await widths();
      const pillWidth = (await pill.boundingBox())!.width;

      // The pill's hint as the page's own tooltip, on hover.
      await pill.hover();
      const tooltip = page.locator('.tooltip');
      await expect(tooltip).toHaveText('点击停用此密钥');
      await shot(`min-${theme}-keys-pill-hint`);

      await page.evaluate((keys) => {
        window.__fake.setReply('list_api_keys', {
          ok: { items: [{ ...keys[0], status: 'inactive' }, ...keys.slice(1)] },
        });
      }, KEYS);
      await pill.click();
      await expect(tooltip).toBeHidden();
      await expect(page.locator('.banner-success')).toHaveText('已停用密钥“Codex 工作站”');
      await expect(pill).toHaveText('已停用');
      await expect(pill).toHaveAccessibleDescription('点击启用此密钥');
      // The banner takes its height above; the table's columns keep their widths.
      expect(await widths()).toEqual(before);
      expect((await pill.boundingBox())!.width).toBe(pillWidth);

      await page.getByRole('combobox', { name: '切换Codex 工作站分组' }).selectOption('2');
      await expect(page.locator('.banner-success')).toHaveText(
        '已将密钥“Codex 工作站”移到分组“Claude 专线”',
      );

      await first.getByRole('button', { name: '复制密钥' }).click();
      await expect(first.getByRole('status')).toHaveText('已复制');
      await shot(`min-${theme}-keys-copied`);
      expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(KEYS[0]!.key);
      await expect(first.getByRole('status')).toHaveText('', { timeout: 5000 });
      const updates = (await calls(page)).filter((c) => c.name === 'update_api_key');
      expect(updates.map((c) => c.args)).toEqual([
        { id: 11, payload: { status: 'inactive' } },
        { id: 11, payload: { group_id: 2 } },
      ]);
    });

    test('tooltips stay under an open menu and under the modal shade', async ({
      page,
      openApp,
    }) => {
      await openApp(scenario(), { theme });
      const more = page
        .locator('.tool-row[data-tool="codex"]')
        .getByRole('button', { name: /更多$/ });
      await more.hover();
      const tooltip = page.locator('.tooltip');
      await expect(tooltip).toHaveText('更多');
      await more.click();
      await expect(tooltip).toBeHidden();
      const item = page.getByRole('menuitem', { name: '卸载' });
      // Resting on the item shows no tooltip over it.
      await item.hover();
      await page.waitForTimeout(800);
      await expect(tooltip).toBeHidden();
      const box = (await item.boundingBox())!;
      const hit = await page.evaluate(
        ([x, y]) => document.elementFromPoint(x!, y!)?.closest('[role="menuitem"]')?.textContent,
        [box.x + box.width / 2, box.y + box.height / 2],
      );
      expect(hit).toBe('卸载');
      await page.getByRole('button', { name: '关闭更多菜单' }).click();

      // A tooltip showing as a dialog opens goes; inside the dialog one shows above its shade.
      const refresh = page.getByRole('button', { name: '刷新' });
      await refresh.hover();
      await expect(tooltip).toHaveText('刷新');
      await page.locator('.tool-row[data-tool="codex"] .button').nth(1).click();
      const dialog = page.getByRole('dialog', { name: '配置 Codex 命令行' });
      await expect(dialog).toBeVisible();
      await expect(tooltip).toBeHidden();
      await dialog.getByRole('button', { name: '显示或隐藏密钥' }).hover();
      await expect(tooltip).toHaveText('显示或隐藏密钥');
      const order = await page.evaluate(() => ({
        tip: Number(getComputedStyle(document.querySelector('.tooltip')!).zIndex),
        shade: Number(getComputedStyle(document.querySelector('.modal-backdrop')!).zIndex),
      }));
      expect(order.tip).toBeGreaterThan(order.shade);
    });
  });
}

test('the theme follows the desktop by default, and stays when chosen', async ({
  page,
  openApp,
}) => {
  await page.emulateMedia({ colorScheme: 'dark' });
  await openApp(scenario());
  const html = page.locator('html');
  await expect(html).toHaveAttribute('data-theme', 'dark');
  expect(await page.evaluate(() => localStorage.getItem('velmar-theme'))).toBe('system');
  await page.emulateMedia({ colorScheme: 'light' });
  await expect(html).toHaveAttribute('data-theme', 'light');
  await page.getByRole('button', { name: '设置' }).click();
  const themes = page.getByRole('group', { name: '主题' });
  await expect(themes.getByRole('button', { name: '跟随系统' })).toHaveAttribute(
    'aria-pressed',
    'true',
  );
  await themes.getByRole('button', { name: '深色主题' }).click();
  await page.emulateMedia({ colorScheme: 'light' });
  await expect(html).toHaveAttribute('data-theme', 'dark');
  expect(await page.evaluate(() => localStorage.getItem('velmar-theme'))).toBe('dark');
  await themes.getByRole('button', { name: '跟随系统' }).click();
  await expect(html).toHaveAttribute('data-theme', 'light');
});

test('a stored choice wins over the desktop; the status dots differ by shape', async ({
  page,
  openApp,
}) => {
  await page.emulateMedia({ colorScheme: 'light' });
  await openApp(scenario(), { theme: 'dark' });
  await expect(page.locator('html')).toHaveAttribute('data-theme', 'dark');
  const dot = (id: string) => page.locator(`.tool-row[data-tool="${id}"] .status-dot`);
  const look = (id: string) =>
    dot(id).evaluate((e) => {
      const style = getComputedStyle(e);
      return { fill: style.backgroundColor, ring: style.borderTopColor };
    });
  const installed = await look('codex');
  const missing = await look('grok');
  // Installed: filled; not installed: a hollow ring.
  expect(installed.fill).toBe(installed.ring);
  expect(missing.fill).toBe('rgba(0, 0, 0, 0)');
  await expect(dot('codex')).toHaveAttribute('aria-hidden', 'true');
});
