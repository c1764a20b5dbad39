// What the first screen loads: the page's script and the texts of the
// language it shows; the other pages and the dialogs come in one chunk asked
// for once that screen has painted.
import { calls, expect, test } from './fixtures';
import { signedIn, USER } from './fakeBridge';

const DEFERRED = '/app-deferred.js';

// Each language's first paint: the page's script and that language's texts,
// never another language's; the deferred chunk follows unasked. Signed out,
// the sign-in screen opens no page and no dialog.
const FIRST_PAINTS = [
  { stored: 'zh', browser: 'zh-CN', answer: 'zh', button: '浏览器快捷登录', texts: '/app-zh.js' },
  {
    stored: 'system',
    browser: 'zh-CN',
    answer: 'zh',
    button: '浏览器快捷登录',
    texts: '/app-zh.js',
  },
  {
    stored: 'en',
    browser: 'zh-CN',
    answer: 'en',
    button: 'Sign in with browser',
    texts: '/app-en.js',
  },
  {
    stored: 'system',
    browser: 'en-US',
    answer: 'en',
    button: 'Sign in with browser',
    texts: '/app-en.js',
  },
] as const;

for (const { stored, browser, answer, button, texts } of FIRST_PAINTS) {
  test.describe(`the browser in ${browser}`, () => {
    test.use({ locale: browser });

    test(`the first screen paints from the page script and ${texts} (language ${stored}, native side ${answer})`, async ({
      page,
      openApp,
    }) => {
      const scripts: string[] = [];
      page.on('request', (request) => {
        const path = new URL(request.url()).pathname;
        if (path.endsWith('.js')) scripts.push(path);
      });
      await openApp(
        signedIn({ restore_session: { ok: null }, set_language: { ok: { language: answer } } }),
        { language: stored },
      );
      await expect(page.getByRole('button', { name: button })).toBeVisible();
      await expect.poll(() => scripts).toEqual(['/app.js', texts, DEFERRED]);
    });
  });
}

test('the first calls go out while the texts are on their way, and nothing renders before them', async ({
  page,
  openApp,
}) => {
  let arrive = () => {};
  const arrived = new Promise<void>((resolve) => (arrive = resolve));
  await page.route('**/app-zh.js', async (route) => {
    await arrived;
    await route.continue();
  });
  await openApp(signedIn({ restore_session: { ok: null } }), { language: 'zh' });
  await expect
    .poll(async () => (await calls(page)).map(({ name }) => name))
    .toEqual(expect.arrayContaining(['set_language', 'get_tool_statuses', 'restore_session']));
  expect((await calls(page))[0]!.name).toBe('set_language');
  await expect(page.locator('#app')).toBeEmpty();

  arrive();
  await expect(page.getByRole('button', { name: '浏览器快捷登录' })).toBeVisible();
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
