import { calls, expect, test } from './fixtures';
import { OVERVIEW, TOOLS, USER, type Scenario } from './fakeBridge';

const EVENT = 'oauth://completed';

function signedOut(extra: Scenario['replies'] = {}): Scenario {
  return {
    replies: {
      get_tool_statuses: { ok: TOOLS },
      restore_session: { ok: null },
      start_browser_login: { ok: { state: 's'.repeat(43) } },
      cancel_browser_login: { ok: null },
      get_overview: { ok: OVERVIEW },
      list_api_keys: { ok: { items: [] } },
      ...extra,
    },
  };
}

function signedIn(extra: Scenario['replies'] = {}): Scenario {
  return signedOut({ restore_session: { ok: USER }, ...extra });
}

test('browser sign-in: the event opens the frame with the account loaded', async ({
  page,
  openApp,
}) => {
  await openApp(signedOut());
  const login = page.getByRole('button', { name: '浏览器快捷登录' });
  await expect(login).toBeEnabled();
  await expect(page).toHaveTitle('VELMAR 工具箱');
  await expect(page.locator('html')).toHaveAttribute('lang', 'zh-CN');

  await login.click();
  await expect(page.getByRole('button', { name: '等待浏览器授权' })).toBeDisabled();
  await expect(page.getByRole('button', { name: '取消' })).toBeVisible();
  await expect.poll(() => page.evaluate((e) => window.__fake.listenerCount(e), EVENT)).toBe(1);

  await page.evaluate(
    (e) =>
      window.__fake.emit(e, {
        success: true,
        user: { username: 'alice', email: 'alice@example.com' },
        error: null,
      }),
    EVENT,
  );

  await expect(page.getByRole('heading', { name: '概览' })).toBeVisible();
  await expect(page.locator('.account-name')).toHaveText('alice');
  await expect(page.locator('.account-detail')).toHaveText('alice@example.com');
  await expect(page.locator('.figure-value')).toHaveText(['US$1,234.50', '2', 'US$3.20', '12,345']);
  await expect(page.locator('.tool-row')).toHaveCount(8);
  await expect(page.locator('.tool-row .tool-status')).toHaveText([
    'codex-cli 0.55.0',
    '2.1.3 (Claude Code)',
    '未安装',
    '已安装',
    '未安装',
    '1.4.0',
    '未安装',
    '未安装',
  ]);
  // The screen unsubscribed when it went away.
  expect(await page.evaluate((e) => window.__fake.listenerCount(e), EVENT)).toBe(0);

  const names = (await calls(page)).map((c) => c.name);
  // The language first, as the desktop's; then the tools (remembered and
  // detected) and the session together.
  expect((await calls(page))[0]).toEqual({ name: 'set_language', args: { language: 'system' } });
  expect(names.slice(1, 4).sort()).toEqual([
    'get_remembered_tool_statuses',
    'get_tool_statuses',
    'restore_session',
  ]);
  expect(names).toContain('start_browser_login');
  const keyCall = (await calls(page)).find((c) => c.name === 'list_api_keys');
  expect(keyCall?.args).toEqual({ page: 1, pageSize: 100 });
});

test('a failed browser sign-in shows its text in the panel', async ({ page, openApp }) => {
  await openApp(signedOut());
  await page.getByRole('button', { name: '浏览器快捷登录' }).click();
  await expect(page.getByRole('button', { name: '取消' })).toBeVisible();
  await page.evaluate(
    (e) => window.__fake.emit(e, { success: false, user: null, error: null }),
    EVENT,
  );
  await expect(page.locator('.signin-error')).toHaveText('浏览器登录未完成');
  await expect(page.getByRole('button', { name: '浏览器快捷登录' })).toBeEnabled();
  await expect(page.getByRole('button', { name: '取消' })).toHaveCount(0);
});

test('while the browser is awaited, its sign-in link can be copied and opened again', async ({
  page,
  openApp,
  context,
}) => {
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  const link = 'https://velmar.example/oauth/authorize?state=s&code_challenge=c';
  await openApp(
    signedOut({
      get_browser_login_link: { ok: link },
      reopen_browser_login: [{ ok: null }, { err: '无法打开系统浏览器：没有浏览器' }],
    }),
  );
  await page.getByRole('button', { name: '浏览器快捷登录' }).click();
  const group = page.getByRole('group', { name: '登录链接' });
  await expect(group.getByRole('textbox', { name: '登录链接' })).toHaveValue(link);
  await group.getByRole('button', { name: '复制登录链接' }).click();
  await expect(group.getByRole('status')).toHaveText('已复制登录链接');
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(link);
  // The link wraps inside the panel; the buttons are reached by keyboard.
  const overflow = await page
    .locator('.signin-panel')
    .evaluate((p) => p.scrollWidth - p.clientWidth);
  expect(overflow).toBeLessThanOrEqual(0);
  await group.getByRole('button', { name: '重新打开浏览器' }).focus();
  await page.keyboard.press('Enter');
  await expect
    .poll(async () => (await calls(page)).filter((c) => c.name === 'reopen_browser_login').length)
    .toBe(1);
  await group.getByRole('button', { name: '重新打开浏览器' }).click();
  await expect(page.locator('.signin-error')).toHaveText('无法打开系统浏览器：没有浏览器');
  await page.getByRole('button', { name: '取消' }).click();
  await expect(group).toHaveCount(0);
});

test('a session that expired while the app was closed is told on the sign-in screen', async ({
  page,
  openApp,
}) => {
  await openApp(signedOut());
  await expect(page.getByRole('button', { name: '浏览器快捷登录' })).toBeEnabled();
  await expect
    .poll(() => page.evaluate(() => window.__fake.listenerCount('session://expired')))
    .toBe(1);
  await page.evaluate(() => window.__fake.emit('session://expired', {}));
  await expect(page.getByRole('status')).toHaveText('登录已过期，请重新登录');
});

test('the theme switch persists across a reload; only exactly "dark" is dark', async ({
  page,
  openApp,
}) => {
  await openApp(signedOut());
  const html = page.locator('html');
  await expect(html).toHaveAttribute('data-theme', 'light');
  await expect(page.getByRole('button', { name: '切换主题' })).toHaveAttribute(
    'data-tooltip',
    '切换主题',
  );
  await page.getByRole('button', { name: '切换主题' }).click();
  await expect(html).toHaveAttribute('data-theme', 'dark');
  const background = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  expect(await background()).toBe('rgb(21, 24, 29)');

  await page.reload();
  await expect(page.getByRole('button', { name: '浏览器快捷登录' })).toBeVisible();
  await expect(html).toHaveAttribute('data-theme', 'dark');
  expect(await page.evaluate(() => localStorage.getItem('velmar-theme'))).toBe('dark');

  await page.evaluate(() => localStorage.setItem('velmar-theme', 'Dark'));
  await page.reload();
  await expect(page.getByRole('button', { name: '浏览器快捷登录' })).toBeVisible();
  await expect(html).toHaveAttribute('data-theme', 'light');
  expect(await background()).toBe('rgb(245, 247, 250)');
  expect(await page.evaluate(() => localStorage.getItem('velmar-theme'))).toBe('light');
});

test('banners: failures and successes show, wrap and close', async ({ page, openApp }) => {
  const long = '无法连接 VELMAR：' + 'x'.repeat(600);
  await openApp(
    signedIn({
      get_overview: [{ err: long }, { ok: OVERVIEW }],
      install_tool: { ok: { message: 'Grok Build 安装完成', details: null, changedFiles: [] } },
    }),
  );
  const error = page.locator('.banner-error');
  await expect(error).toContainText(long);
  // A long text wraps inside the workspace instead of widening it.
  const overflow = await page.locator('.workspace').evaluate((w) => w.scrollWidth - w.clientWidth);
  expect(overflow).toBeLessThanOrEqual(0);
  // The overview failure kept the key list from being replaced too: no figures.
  await expect(page.locator('.figure-value')).toHaveText([
    '暂无数据',
    '暂无数据',
    '暂无数据',
    '暂无数据',
  ]);

  const questions: string[] = [];
  page.on('dialog', (dialog) => {
    questions.push(dialog.message());
    void dialog.accept();
  });
  await page.locator('.tool-row[data-tool="grok"]').getByRole('button', { name: '安装' }).click();
  await expect(page.locator('.banner-success')).toHaveText('Grok Build 安装完成');
  expect(questions).toEqual(['确定安装 Grok Build？安装器将运行官方 npm 包安装命令。']);
  // Starting the install cleared the old error.
  await expect(error).toHaveCount(0);
  const installCall = (await calls(page)).find((c) => c.name === 'install_tool');
  expect(installCall?.args).toEqual({ toolId: 'grok' });

  await page.locator('.banner-success').getByRole('button', { name: '关闭' }).click();
  await expect(page.locator('.banner')).toHaveCount(0);
  await page.getByRole('button', { name: '刷新' }).click();
  await expect(page.locator('.figure-value').first()).toHaveText('US$1,234.50');
});

test('a declined install question changes nothing', async ({ page, openApp }) => {
  await openApp(signedIn());
  page.on('dialog', (dialog) => void dialog.dismiss());
  await page.locator('.tool-row[data-tool="pi"]').getByRole('button', { name: '安装' }).click();
  await expect(page.getByRole('button', { name: '刷新' })).toBeEnabled();
  expect((await calls(page)).map((c) => c.name)).not.toContain('install_tool');
  await expect(page.locator('.banner')).toHaveCount(0);
});

test('launch: a command-line tool opens its dialog with the proposed folder', async ({
  page,
  openApp,
}) => {
  await openApp(signedIn({ default_tool_directory: { ok: '/home/alice/projects/' } }));
  await page.locator('.tool-row[data-tool="codex"]').getByRole('button', { name: '启动' }).click();
  const dialog = page.getByRole('dialog', { name: '启动 Codex 命令行' });
  await expect(dialog.getByRole('textbox')).toHaveValue('/home/alice/projects/');
  // The field takes the focus once the dialog is up; Escape comes after.
  await expect(dialog.getByRole('textbox')).toBeFocused();
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
  await page.locator('.tool-row[data-tool="codex"]').getByRole('button', { name: '启动' }).click();
  // The dialog opens once the proposed folder has arrived.
  await expect(dialog.getByRole('textbox')).toBeFocused();
  await page.mouse.click(5, 5); // the backdrop
  await expect(dialog).toHaveCount(0);
});

test("a launch that worked says so in a banner, with the tool's name", async ({
  page,
  openApp,
}) => {
  await openApp(
    signedIn({
      default_tool_directory: { ok: '/home/alice/projects/' },
      launch_tool: { ok: null },
    }),
  );
  await page.locator('.tool-row[data-tool="codex"]').getByRole('button', { name: '启动' }).click();
  const dialog = page.getByRole('dialog', { name: '启动 Codex 命令行' });
  await dialog.getByRole('button', { name: '启动' }).click();
  await expect(dialog).toHaveCount(0);
  await expect(page.locator('.banner-success')).toHaveText('已在终端中启动 Codex 命令行');
});

test('the more popup opens the uninstall dialog and its layer closes it', async ({
  page,
  openApp,
}) => {
  await openApp(signedIn());
  const row = page.locator('.tool-row[data-tool="openclaw"]');
  await expect(row.getByRole('button', { name: '配置' })).toHaveCount(0);
  await row.getByRole('button', { name: 'OpenClaw 更多' }).click();
  await page.getByRole('button', { name: '关闭更多菜单' }).click();
  await expect(page.getByRole('menuitem', { name: '卸载' })).toHaveCount(0);
  await row.getByRole('button', { name: 'OpenClaw 更多' }).click();
  await page.getByRole('menuitem', { name: '卸载' }).click();
  await expect(page.getByRole('dialog', { name: '卸载 OpenClaw' })).toBeVisible();
  await expect(page.locator('.tool-row[data-tool="chatgpt-desktop"]')).toContainText('官方商店');
  await expect(page.getByRole('button', { name: 'ChatGPT 桌面版 更多' })).toBeDisabled();
});

test('failed restore: retry, then sign in again with the error kept', async ({ page, openApp }) => {
  await openApp(
    signedOut({
      restore_session: [{ err: '读取会话失败：locked' }, { hold: true }],
    }),
  );
  await expect(page.getByRole('heading', { name: '暂时无法恢复登录' })).toBeVisible();
  await expect(page.getByText('读取会话失败：locked')).toBeVisible();
  await page.getByRole('button', { name: '重试' }).click();
  await expect(page.getByText('正在读取安全会话')).toBeVisible();
  await page.evaluate(() =>
    window.__fake.release('restore_session', { err: '无法连接 VELMAR：timeout' }),
  );
  await expect(page.getByText('无法连接 VELMAR：timeout')).toBeVisible();
  await page.getByRole('button', { name: '重新登录' }).click();
  await page.getByRole('button', { name: '浏览器快捷登录' }).click();
  await page.evaluate(
    (e) =>
      window.__fake.emit(e, { success: true, user: { email: 'bob@example.com' }, error: null }),
    EVENT,
  );
  await expect(page.locator('.account-name')).toHaveText('bob');
  await expect(page.locator('.banner-error')).toContainText('无法连接 VELMAR：timeout');
});

test('narrow windows turn the sidebar into a bar of three buttons', async ({ page, openApp }) => {
  await page.setViewportSize({ width: 700, height: 700 });
  await openApp(signedIn());
  await expect(page.getByRole('button', { name: '设置' })).toBeVisible();
  await expect(page.locator('.sidebar-account')).toBeHidden();
  const bar = await page.locator('.sidebar').boundingBox();
  expect(bar?.width).toBeGreaterThan(650);
  await page.getByRole('button', { name: 'API 密钥' }).click();
  await expect(page.getByRole('heading', { name: 'API 密钥' })).toBeVisible();
});

test('the harness sees policy violations (an inline script is refused)', async ({
  page,
  openApp,
  pageProblems,
}) => {
  await openApp(signedOut());
  await expect(page.getByRole('button', { name: '浏览器快捷登录' })).toBeVisible();
  await page.evaluate(() => {
    const script = document.createElement('script');
    script.textContent = 'window.inlineRan = true';
    document.head.append(script);
  });
  await expect.poll(() => page.evaluate(() => window.__fake.violations.length)).toBeGreaterThan(0);
  expect(
    await page.evaluate(() => (window as unknown as { inlineRan?: boolean }).inlineRan),
  ).toBeUndefined();
  // Expected here: clear them so the common check stays strict for every other test.
  await page.evaluate(() => (window.__fake.violations.length = 0));
  pageProblems.length = 0;
});
