// The configure, launch and uninstall dialogs and the settings page in the
// real browser, with the fake bridge.
import { calls, expect, test } from './fixtures';
import { configPreview, signedIn, TOOLS, type Scenario } from './fakeBridge';

const PROBE = { message: 'VELMAR 连接与密钥验证成功', models: ['gpt-5.6', 'gpt-5.6-mini'] };

function scenario(extra: Scenario['replies'] = {}): Scenario {
  return signedIn({
    default_tool_directory: { ok: '/home/alice/' },
    logout_local: { ok: null },
    ...extra,
  });
}

test('configure: test the key, pick a listed model, confirm and write', async ({
  page,
  openApp,
}) => {
  await openApp(
    scenario({
      test_tool_connection: [{ hold: true }, { ok: { ...PROBE, models: ['o9'] } }],
      preview_config_write: {
        ok: configPreview(
          '/home/alice/.codex/config.toml',
          '# mine\nmodel = "o3"\n',
          '# mine\nmodel = "o9"\nexperimental_bearer_token = "sk-ma••••••••-000"\n',
        ),
      },
      configure_tool: {
        ok: {
          message: 'Codex 已配置',
          details: null,
          changedFiles: ['/home/alice/.codex/config.toml'],
        },
      },
    }),
  );
  await page.locator('.tool-row[data-tool="codex"]').getByRole('button', { name: '配置' }).click();
  const dialog = page.getByRole('dialog', { name: '配置 Codex 命令行' });
  const keySelect = dialog.getByLabel('账户密钥');
  // Only the active key with a value is offered.
  await expect(keySelect.locator('option')).toHaveText(['Codex 工作站']);
  const keyField = dialog.getByLabel('API Key', { exact: true });
  await expect(keyField).toHaveAttribute('type', 'password');
  await dialog.getByRole('button', { name: '显示或隐藏密钥' }).click();
  await expect(keyField).toHaveValue('sk-velmar-0123456789abcdefghijklmnopqrstuv');
  await expect(dialog.getByLabel('默认模型')).toHaveValue('gpt-5.6');
  await expect(dialog).toContainText(
    '目标：~/.codex/config.toml。密钥将明文保存到此处，原设置会先备份。',
  );

  const write = dialog.getByRole('button', { name: '写入配置' });
  await dialog.getByRole('button', { name: '测试连接' }).click();
  // Locked while the test runs.
  await expect(keyField).toBeDisabled();
  await expect(dialog.getByRole('button', { name: '取消' })).toBeDisabled();
  await page.keyboard.press('Escape');
  await expect(dialog).toBeVisible();
  await page.evaluate(
    (probe) => window.__fake.release('test_tool_connection', { ok: probe }),
    PROBE,
  );
  await expect(dialog.locator('.success-line')).toHaveText('VELMAR 连接与密钥验证成功');
  await expect(write).toBeDisabled();
  await dialog.getByRole('checkbox', { name: '确认修改上述设置并保存密钥' }).check();
  await expect(write).toBeEnabled();

  // Another key: the result is gone until the next test.
  await keyField.fill('sk-manual-key-000');
  await expect(keySelect.locator('option')).toHaveText(['手动输入', 'Codex 工作站']);
  await expect(dialog.locator('.success-line')).toHaveCount(0);
  await expect(write).toBeDisabled();
  await dialog.getByRole('button', { name: '测试连接' }).click();
  await expect(dialog.locator('.caution-line')).toHaveText(
    'VELMAR 连接与密钥验证成功，请选择此 Key 可用的模型',
  );
  await expect(write).toBeDisabled();
  await dialog.getByLabel('默认模型').fill('o9');
  await expect(write).toBeEnabled();
  // What the write would change, before it is made.
  const preview = dialog.getByRole('region', { name: '将要写入的更改' });
  await expect(preview.locator('.diff-line')).toHaveText([
    ' # mine',
    '−model = "o3"',
    '+model = "o9"',
    '+experimental_bearer_token = "sk-ma••••••••-000"',
  ]);
  await write.click();

  const banner = page.locator('.banner-success');
  await expect(banner.locator('.banner-text')).toHaveText('Codex 已配置：~/.codex/config.toml');
  // The native side remembers the write's backup: every write can be undone.
  await expect(banner.getByRole('button', { name: '撤销' })).toBeEnabled();
  await expect(dialog).toHaveCount(0);
  const sent = await calls(page);
  expect(sent.filter((c) => c.name === 'test_tool_connection').map((c) => c.args)).toEqual([
    { toolId: 'codex', apiKey: 'sk-velmar-0123456789abcdefghijklmnopqrstuv' },
    { toolId: 'codex', apiKey: 'sk-manual-key-000' },
  ]);
  expect(sent.find((c) => c.name === 'configure_tool')?.args).toEqual({
    toolId: 'codex',
    apiKey: 'sk-manual-key-000',
    model: 'o9',
    previewToken: 'f'.repeat(64),
  });
  expect(sent.filter((c) => c.name === 'preview_config_write').at(-1)?.args).toEqual({
    toolId: 'codex',
    apiKey: 'sk-manual-key-000',
    model: 'o9',
  });
});

test('configure: a file changed since the preview is shown again before it is written', async ({
  page,
  openApp,
}) => {
  const target = '/home/alice/.codex/config.toml';
  await openApp(
    scenario({
      test_tool_connection: { ok: PROBE },
      preview_config_write: [
        { ok: configPreview(target, 'model = "o3"\n', 'model = "gpt-5.6"\n', '1'.repeat(64)) },
        {
          ok: configPreview(
            target,
            'model = "o3"\nmine = true\n',
            'model = "gpt-5.6"\nmine = true\n',
            '2'.repeat(64),
          ),
        },
      ],
      configure_tool: [
        { err: '配置文件在预览后已被修改，请查看新的更改' },
        { ok: { message: 'Codex 已配置', details: null, changedFiles: [target] } },
      ],
    }),
  );
  await page.locator('.tool-row[data-tool="codex"]').getByRole('button', { name: '配置' }).click();
  const dialog = page.getByRole('dialog', { name: '配置 Codex 命令行' });
  await dialog.getByRole('button', { name: '测试连接' }).click();
  const preview = dialog.getByRole('region', { name: '将要写入的更改' });
  await expect(preview.locator('.diff-line')).toHaveText(['−model = "o3"', '+model = "gpt-5.6"']);
  const box = dialog.getByRole('checkbox', { name: '确认修改上述设置并保存密钥' });
  await box.check();
  const write = dialog.getByRole('button', { name: '写入配置' });
  await write.click();

  await expect(page.locator('.banner-error')).toHaveText(
    '配置文件在预览后已被修改，请查看新的更改',
  );
  await expect(dialog).toBeVisible();
  await expect(preview.locator('.diff-line')).toHaveText([
    '−model = "o3"',
    '+model = "gpt-5.6"',
    ' mine = true',
  ]);
  await expect(box).not.toBeChecked();
  await expect(write).toBeDisabled();
  await box.check();
  await write.click();
  await expect(page.locator('.banner-success .banner-text')).toHaveText(
    'Codex 已配置：~/.codex/config.toml',
  );
  expect(
    (await calls(page)).filter((c) => c.name === 'configure_tool').map((c) => c.args.previewToken),
  ).toEqual(['1'.repeat(64), '2'.repeat(64)]);
});

test('configure claude: no model field, a failed write keeps the dialog', async ({
  page,
  openApp,
}) => {
  await openApp(
    scenario({
      test_tool_connection: { ok: PROBE },
      configure_tool: { err: '配置文件无法解析：~/.claude/settings.json' },
    }),
  );
  await page.locator('.tool-row[data-tool="claude"]').getByRole('button', { name: '配置' }).click();
  const dialog = page.getByRole('dialog', { name: '配置 Claude Code' });
  await expect(dialog.getByLabel('默认模型')).toHaveCount(0);
  await expect(dialog).toContainText('~/.claude/settings.json');
  await dialog.getByRole('button', { name: '测试连接' }).click();
  await dialog.getByRole('checkbox').check();
  await dialog.getByRole('button', { name: '写入配置' }).click();
  await expect(page.locator('.banner-error')).toHaveText(
    '配置文件无法解析：~/.claude/settings.json',
  );
  await expect(dialog).toBeVisible();
  expect((await calls(page)).find((c) => c.name === 'configure_tool')?.args).toMatchObject({
    model: 'claude-opus-5',
  });
});

test('launch: focused folder field, chooser, resume, errors inside', async ({ page, openApp }) => {
  await openApp(
    scenario({
      select_tool_directory: [{ ok: null }, { ok: '/home/alice/work' }],
      launch_tool: [{ err: '打开终端失败：未找到可用的终端模拟器' }, { ok: null }],
    }),
  );
  await page.locator('.tool-row[data-tool="claude"]').getByRole('button', { name: '启动' }).click();
  const dialog = page.getByRole('dialog', { name: '启动 Claude Code' });
  const field = dialog.getByLabel('工作目录', { exact: true });
  await expect(field).toBeFocused();
  await expect(field).toHaveValue('/home/alice/');
  await field.fill('/home/alice/typed');
  const chooser = dialog.getByRole('button', { name: '选择工作目录' });
  await expect(chooser).toHaveAttribute('data-tooltip', '选择工作目录');
  await chooser.click();
  await expect(field).toHaveValue('/home/alice/typed');
  await chooser.click();
  await expect(field).toHaveValue('/home/alice/work');
  await dialog.getByRole('checkbox', { name: '恢复此目录的上次会话' }).check();
  await dialog.getByRole('button', { name: '启动' }).click();
  await expect(dialog.locator('.error-line')).toHaveText('打开终端失败：未找到可用的终端模拟器');
  await expect(page.locator('.banner-error')).toHaveCount(0);
  await field.press('Enter');
  await expect(dialog).toHaveCount(0);
  await expect(page.locator('.banner-error')).toHaveCount(0);
  await expect(page.getByRole('status')).toContainText('已在终端中启动 Claude Code');
  const launches = (await calls(page)).filter((c) => c.name === 'launch_tool').map((c) => c.args);
  expect(launches).toEqual([
    { toolId: 'claude', workingDirectory: '/home/alice/work', resumePrevious: true },
    { toolId: 'claude', workingDirectory: '/home/alice/work', resumePrevious: true },
  ]);

  await page
    .locator('.tool-row[data-tool="opencode"]')
    .getByRole('button', { name: '启动' })
    .click();
  await expect(page.getByRole('dialog', { name: '启动 OpenCode' })).toBeVisible();
  await expect(page.getByRole('checkbox')).toHaveCount(0);
});

test('uninstall: the message shows and the tools reload', async ({ page, openApp }) => {
  await openApp(
    scenario({
      uninstall_tool: { ok: { message: 'OpenClaw 已卸载', details: null, changedFiles: [] } },
    }),
  );
  await page.getByRole('button', { name: 'OpenClaw 更多' }).click();
  await page.getByRole('menuitem', { name: '卸载' }).click();
  const dialog = page.getByRole('dialog', { name: '卸载 OpenClaw' });
  await expect(dialog).toContainText('确定卸载此工具？已有配置与备份将保留。');
  await dialog.getByRole('button', { name: '卸载' }).click();
  await expect(page.locator('.banner-success')).toHaveText('OpenClaw 已卸载');
  await expect(dialog).toHaveCount(0);
  const names = (await calls(page)).map((c) => c.name);
  expect(names.filter((n) => n === 'get_tool_statuses')).toHaveLength(2);
});

test('settings: theme, facts and sign-out', async ({ page, openApp }) => {
  await openApp(scenario());
  await page.getByRole('button', { name: '设置' }).click();
  await expect(page.locator('.settings-row .settings-title')).toHaveText([
    '主题',
    '语言',
    '服务地址',
    '安全存储',
    '配置备份',
    '应用版本',
    '当前账户',
  ]);
  await expect(page.locator('.settings-row').nth(2)).toContainText('https://api.velmar.ai');
  await expect(page.locator('.settings-row').nth(5)).toContainText('0.1.0 MVP');
  await page.getByRole('button', { name: '深色主题' }).click();
  await expect(page.locator('html')).toHaveAttribute('data-theme', 'dark');
  await expect(page.getByRole('button', { name: '深色主题' })).toHaveAttribute(
    'aria-pressed',
    'true',
  );
  await page.getByRole('button', { name: '浅色主题' }).click();
  await expect(page.locator('html')).toHaveAttribute('data-theme', 'light');
  await page.getByRole('button', { name: '退出登录' }).click();
  await expect(page.getByRole('button', { name: '浏览器快捷登录' })).toBeVisible();
  expect((await calls(page)).map((c) => c.name)).toContain('logout_local');
});

test('the tool list paints from memory at once and waits for the detection before acting', async ({
  page,
  openApp,
}) => {
  const remembered = TOOLS.map((row) => ({
    ...row,
    // codex was updated since the last detection: its file changed.
    ...(row.id === 'codex' ? { version: null } : {}),
    checking: row.id === 'codex',
  }));
  await openApp(
    scenario({
      get_remembered_tool_statuses: { ok: remembered },
      get_tool_statuses: { hold: true },
    }),
  );
  const codex = page.locator('.tool-row[data-tool="codex"]');
  const claude = page.locator('.tool-row[data-tool="claude"]');
  await expect(codex.locator('.tool-status')).toHaveText('正在检测…');
  await expect(claude.locator('.tool-status')).toHaveText('2.1.3 (Claude Code)');
  await expect(claude).toHaveAttribute('aria-busy', 'true');
  await expect(claude.getByRole('button', { name: '启动' })).toBeDisabled();
  await expect(
    page.locator('.tool-row[data-tool="grok"]').getByRole('button', { name: '安装' }),
  ).toBeDisabled();
  await expect(page.locator('.spin')).toHaveCount(0);

  await page.evaluate(
    (rows) => window.__fake.release('get_tool_statuses', { ok: rows }),
    TOOLS.map((row) => (row.id === 'codex' ? { ...row, version: 'codex-cli 0.56.0' } : row)),
  );
  await expect(codex.locator('.tool-status')).toHaveText('codex-cli 0.56.0');
  await expect(claude).not.toHaveAttribute('aria-busy', 'true');
  await expect(claude.getByRole('button', { name: '启动' })).toBeEnabled();
  await expect(
    page.locator('.tool-row[data-tool="grok"]').getByRole('button', { name: '安装' }),
  ).toBeEnabled();
});
