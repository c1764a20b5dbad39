// What the first screen loads: the page's script alone (and the chosen
// language's texts); the other pages and the dialogs come in one chunk asked
// for once that screen has painted.
import { expect, test } from './fixtures';
import { signedIn, USER } from './fakeBridge';

const DEFERRED = '/app-deferred.js';

test('the first screen paints from the page script; the deferred chunk follows unasked', async ({
  page,
  openApp,
}) => {
  const scripts: string[] = [];
  page.on('request', (request) => {
    const path = new URL(request.url()).pathname;
    if (path.endsWith('.js')) scripts.push(path);
  });
  // Signed out: the sign-in screen opens no page and no dialog.
  await openApp(signedIn({ restore_session: { ok: null } }));
  await expect(page.getByRole('button', { name: '浏览器快捷登录' })).toBeVisible();
  await expect.poll(() => scripts).toEqual(['/app.js', DEFERRED]);
});

test('a dialog or page opened before the deferred chunk has arrived shows whole as it arrives', async ({
  page,
  openApp,
}) => {
  let arrive = () => {};
  const arrived = new Promise<void>((resolve) => (arrive = resolve));
  await page.route(`**${DEFERRED}`, async (route) => {
    await arrived;
    await route.continue();
  });
  await openApp(
    signedIn({ restore_session: { ok: USER }, default_tool_directory: { ok: '/home/alice/' } }),
  );
  await expect(page.locator('.tool-row')).toHaveCount(8);

  const configure = page
    .locator('.tool-row[data-tool="codex"]')
    .getByRole('button', { name: '配置' });
  await configure.focus();
  await page.keyboard.press('Enter');
  // No empty frame while the chunk is on its way; the opener keeps the focus.
  await expect(page.locator('.modal-backdrop')).toHaveCount(0);
  await expect(configure).toBeFocused();

  arrive();
  const dialog = page.getByRole('dialog', { name: '配置 Codex 命令行' });
  await expect(dialog).toBeVisible();
  await expect(dialog.getByRole('button', { name: '测试连接' })).toBeVisible();
  await expect
    .poll(() => page.evaluate(() => document.activeElement?.closest('[role="dialog"]') !== null))
    .toBe(true);

  // The pages of the chunk show at once now.
  await dialog.getByRole('button', { name: '取消' }).click();
  await page.getByRole('button', { name: 'API 密钥' }).click();
  await expect(page.locator('.key-table')).toBeVisible();
});
