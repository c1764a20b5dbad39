// One picture of every phase in both themes, kept under test-artifacts/ui/
// for people to check layout, colours and Chinese text.
import { expect, test } from './fixtures';
import { KEYS, OVERVIEW, OVERVIEW_WITH_GROUPS, TOOLS, USER, type Scenario } from './fakeBridge';

const base: Scenario['replies'] = {
  get_tool_statuses: { ok: TOOLS },
  start_browser_login: { ok: { state: 's'.repeat(43) } },
  get_overview: { ok: OVERVIEW },
  list_api_keys: { ok: { items: [] } },
  default_tool_directory: { ok: '/home/alice/' },
};

for (const theme of ['light', 'dark'] as const) {
  test.describe(`${theme} theme`, () => {
    test('loading', async ({ page, openApp, shot }) => {
      await openApp({ replies: { ...base, restore_session: { hold: true } } }, { theme });
      await expect(page.getByText('正在读取安全会话')).toBeVisible();
      await shot(`${theme}-1-loading`);
    });

    test('sign-in', async ({ page, openApp, shot }) => {
      await openApp({ replies: { ...base, restore_session: { ok: null } } }, { theme });
      await expect(page.getByRole('button', { name: '浏览器快捷登录' })).toBeVisible();
      await shot(`${theme}-2-sign-in`);
      await page.getByRole('button', { name: '浏览器快捷登录' }).click();
      await expect(page.getByRole('button', { name: '取消' })).toBeVisible();
      await shot(`${theme}-3-sign-in-waiting`);
      await page.evaluate(() =>
        window.__fake.emit('oauth://completed', {
          success: false,
          user: null,
          error: '浏览器登录未完成：access_denied',
        }),
      );
      await expect(page.locator('.signin-error')).toBeVisible();
      await shot(`${theme}-4-sign-in-error`);
    });

    test('recover-error', async ({ page, openApp, shot }) => {
      await openApp(
        { replies: { ...base, restore_session: { err: '读取会话失败：系统凭据库已锁定' } } },
        { theme },
      );
      await expect(page.getByRole('heading', { name: '暂时无法恢复登录' })).toBeVisible();
      await shot(`${theme}-5-recover-error`);
    });

    test('ready', async ({ page, openApp, shot }) => {
      await openApp(
        {
          replies: {
            ...base,
            restore_session: { ok: USER },
            install_tool: {
              ok: { message: 'Grok Build 安装完成', details: null, changedFiles: [] },
            },
            launch_tool: { err: '启动 Claude 桌面版 失败：找不到应用' },
          },
        },
        { theme },
      );
      await expect(page.locator('.tool-row')).toHaveCount(8);
      await expect(page.locator('.figure-value').first()).toHaveText('US$1,234.50');
      await shot(`${theme}-6-ready-overview`);

      page.on('dialog', (d) => void d.accept());
      await page
        .locator('.tool-row[data-tool="grok"]')
        .getByRole('button', { name: '安装' })
        .click();
      await expect(page.locator('.banner-success')).toBeVisible();
      await page.evaluate(() => {
        // An error next to the success banner, as after a later failure.
        window.__fake.setReply('get_overview', { err: '无法连接 VELMAR：连接超时' });
      });
      await page.getByRole('button', { name: '刷新' }).click();
      await expect(page.locator('.banner-error')).toBeVisible();
      await page.getByRole('button', { name: 'Codex 命令行 更多' }).click();
      await shot(`${theme}-7-ready-banners-and-menu`);

      await page.getByRole('button', { name: '关闭更多菜单' }).click();
      await page
        .locator('.tool-row[data-tool="codex"]')
        .getByRole('button', { name: '启动' })
        .click();
      await expect(page.getByRole('dialog')).toBeVisible();
      await shot(`${theme}-8-ready-dialog`);
      await page.keyboard.press('Escape');

      await page.setViewportSize({ width: 680, height: 760 });
      await expect(page.locator('.sidebar-account')).toBeHidden();
      await shot(`${theme}-9-ready-narrow`);
    });

    test('keys page and key dialogs', async ({ page, openApp, shot }) => {
      await openApp(
        {
          replies: {
            ...base,
            restore_session: { ok: USER },
            get_overview: { ok: OVERVIEW_WITH_GROUPS },
            list_api_keys: { ok: { items: KEYS } },
            create_api_key: { ok: { id: 20, key: 'sk-velmar-new-secret-0123456789abcdef' } },
          },
        },
        { theme },
      );
      await page.getByRole('button', { name: 'API 密钥' }).click();
      await expect(page.locator('.key-table tbody tr')).toHaveCount(3);
      await shot(`${theme}-10-keys`);
      await page.getByRole('button', { name: '创建 API 密钥' }).click();
      await expect(page.getByRole('dialog', { name: '创建 API 密钥' })).toBeVisible();
      await shot(`${theme}-11-create-key`);
      await page.getByRole('button', { name: '创建', exact: true }).click();
      await expect(page.getByRole('dialog', { name: '密钥已创建' })).toBeVisible();
      await shot(`${theme}-12-created-key`);
    });

    test('tool dialogs and settings', async ({ page, openApp, shot }) => {
      await openApp(
        {
          replies: {
            ...base,
            restore_session: { ok: USER },
            list_api_keys: { ok: { items: KEYS } },
            test_tool_connection: {
              ok: { message: 'VELMAR 连接与密钥验证成功', models: ['o9', 'o9-mini'] },
            },
            launch_tool: { err: '打开终端失败：未找到可用的终端模拟器' },
          },
        },
        { theme },
      );
      await page
        .locator('.tool-row[data-tool="codex"]')
        .getByRole('button', { name: '配置' })
        .click();
      const configure = page.getByRole('dialog', { name: '配置 Codex 命令行' });
      await configure.getByRole('button', { name: '测试连接' }).click();
      await expect(configure.locator('.probe-line')).toBeVisible();
      await configure.getByRole('checkbox').check();
      await shot(`${theme}-13-configure`);
      await page.keyboard.press('Escape');

      await page
        .locator('.tool-row[data-tool="claude"]')
        .getByRole('button', { name: '启动' })
        .click();
      const launch = page.getByRole('dialog', { name: '启动 Claude Code' });
      await launch.getByRole('button', { name: '启动' }).click();
      await expect(launch.locator('.error-line')).toBeVisible();
      await shot(`${theme}-14-launch`);
      await page.keyboard.press('Escape');

      await page.getByRole('button', { name: 'OpenClaw 更多' }).click();
      await page.getByRole('menuitem', { name: '卸载' }).click();
      await expect(page.getByRole('dialog', { name: '卸载 OpenClaw' })).toBeVisible();
      await shot(`${theme}-15-uninstall`);
      await page.keyboard.press('Escape');

      await page.getByRole('button', { name: '设置' }).click();
      await expect(page.getByText('0.1.0 MVP')).toBeVisible();
      await shot(`${theme}-16-settings`);
    });
  });
}
