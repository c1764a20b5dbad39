// The interface in English, as on a desktop whose language is English: every
// page and dialog shows its texts, numbers and dates in English with no
// Chinese or full-width character but the user's own data, and the language
// can be changed on the settings page. Screenshots of each go next to the
// Chinese ones (en-*).
import { createHash } from 'node:crypto';
import { calls, cjkTexts, expect, test } from './fixtures';
import { configPreview, KEYS, OVERVIEW_WITH_GROUPS, USER, tool, type Scenario } from './fakeBridge';

/** The tools as the native side names them in English. */
const TOOLS_EN = [
  tool('codex', 'Codex CLI', true, 'codex-cli 0.55.0'),
  tool('claude', 'Claude Code', true, '2.1.3 (Claude Code)'),
  tool('grok', 'Grok Build', false, null),
  tool('opencode', 'OpenCode', true, null),
  tool('pi', 'Pi', false, null),
  tool('openclaw', 'OpenClaw', true, '1.4.0'),
  tool('chatgpt-desktop', 'ChatGPT Desktop', false, null),
  tool('claude-desktop', 'Claude Desktop', false, null),
];

/** The user's own data, which stays as the user wrote it: key and group names. */
const USER_DATA = ['Codex 工作站', '旧密钥', '默认分组', 'Claude 专线'];
/** The settings page also names Chinese in its own script. */
const SETTINGS_DATA = [...USER_DATA, '简体中文'];

const TARGET = '/home/alice/.codex/config.toml';
const SECRET = KEYS[0]!.key!;

/** A signed-in start on an English desktop; `extra` adds or replaces replies. */
function english(extra: Scenario['replies'] = {}): Scenario {
  return {
    replies: {
      set_language: { ok: { language: 'en' } },
      get_tool_statuses: { ok: TOOLS_EN },
      restore_session: { ok: USER },
      get_overview: { ok: OVERVIEW_WITH_GROUPS },
      list_api_keys: { ok: { items: KEYS } },
      start_browser_login: { ok: { state: 's'.repeat(43) } },
      cancel_browser_login: { ok: null },
      default_tool_directory: { ok: '/home/alice/' },
      get_tool_config_states: {
        ok: [
          {
            toolId: 'codex',
            state: 'connected',
            keyFingerprint: createHash('sha256').update(SECRET).digest('hex'),
            changedOutside: true,
          },
          { toolId: 'claude', state: 'other', keyFingerprint: null, changedOutside: false },
          { toolId: 'opencode', state: 'unreadable', keyFingerprint: null, changedOutside: false },
        ],
      },
      ...extra,
    },
  };
}

test('sign-in in English: the texts, the page title and language, waiting and a failure', async ({
  page,
  openApp,
  shot,
}) => {
  await openApp(english({ restore_session: { ok: null } }));
  const login = page.getByRole('button', { name: 'Sign in with browser' });
  await expect(login).toBeEnabled();
  await expect(page.getByRole('heading', { name: 'Sign in to VELMAR Toolbox' })).toBeVisible();
  await expect(page).toHaveTitle('VELMAR Toolbox');
  await expect(page.locator('html')).toHaveAttribute('lang', 'en-US');
  await expect(page.getByRole('button', { name: 'Switch theme' })).toBeVisible();
  expect(await cjkTexts(page)).toEqual([]);
  await shot('en-light-2-sign-in');

  // The language was told first, as the desktop's ("system" is the default choice).
  const sent = await calls(page);
  expect(sent[0]).toEqual({ name: 'set_language', args: { language: 'system' } });

  await login.click();
  await expect(page.getByRole('button', { name: 'Waiting for the browser' })).toBeDisabled();
  await expect(page.getByRole('button', { name: 'Cancel' })).toBeVisible();
  expect(await cjkTexts(page)).toEqual([]);
  await shot('en-light-3-sign-in-waiting');

  await page.evaluate(() =>
    window.__fake.emit('oauth://completed', { success: false, user: null, error: null }),
  );
  await expect(page.locator('.signin-error')).toHaveText('The browser sign-in did not complete');
  expect(await cjkTexts(page)).toEqual([]);
});

test('loading and recover-error in English', async ({ page, openApp, shot }) => {
  await openApp(english({ restore_session: { hold: true } }));
  await expect(page.getByText('Reading the secure session')).toBeVisible();
  expect(await cjkTexts(page)).toEqual([]);
  await shot('en-light-1-loading');

  await page.evaluate(() =>
    window.__fake.release('restore_session', {
      err: 'Cannot read the session: the system keyring is locked',
    }),
  );
  await expect(
    page.getByRole('heading', { name: 'Cannot restore your sign-in right now' }),
  ).toBeVisible();
  await expect(page.getByRole('button', { name: 'Try again' })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Sign in again' })).toBeVisible();
  expect(await cjkTexts(page)).toEqual([]);
  await shot('en-light-5-recover-error');
});

test('overview in English: figures, tools, connection lines, menu, questions and banners', async ({
  page,
  openApp,
  shot,
}) => {
  await openApp(
    english({
      install_tool: { ok: { message: 'Grok Build installed', details: null, changedFiles: [] } },
    }),
  );
  await expect(page.getByRole('heading', { name: 'Overview' })).toBeVisible();
  await expect(page.locator('.figure-label')).toHaveText([
    'Balance',
    'API keys',
    'Spent today',
    'Requests',
  ]);
  await expect(page.locator('.figure-value')).toHaveText(['$1,234.50', '3', '$3.20', '12,345']);
  await expect(page.locator('.tool-row .tool-status')).toHaveText([
    'codex-cli 0.55.0',
    '2.1.3 (Claude Code)',
    'Not installed',
    'Installed',
    'Not installed',
    '1.4.0',
    'Not installed',
    'Not installed',
  ]);
  const line = (id: string) => page.locator(`.tool-row[data-tool="${id}"] .tool-config`);
  await expect(line('codex')).toHaveText(
    'Connected to VELMAR · changed outside the app · Codex 工作站',
  );
  await expect(line('claude')).toHaveText('Set up for another service');
  await expect(line('opencode')).toHaveText('Cannot read the configuration');
  expect(await cjkTexts(page, USER_DATA)).toEqual([]);
  await shot('en-light-6-ready-overview');

  const questions: string[] = [];
  page.on('dialog', (question) => {
    questions.push(question.message());
    void question.accept();
  });
  await page
    .locator('.tool-row[data-tool="grok"]')
    .getByRole('button', { name: 'Install' })
    .click();
  await expect(page.locator('.banner-success')).toHaveText(/Grok Build installed/);
  expect(questions).toEqual([
    "Install Grok Build? The installer runs the official npm package's install command.",
  ]);
  await page.evaluate(() =>
    window.__fake.setReply('get_overview', { err: 'Cannot reach VELMAR: timed out' }),
  );
  await page.getByRole('button', { name: 'Refresh' }).click();
  await expect(page.locator('.banner-error')).toBeVisible();
  await page.getByRole('button', { name: 'More for Codex CLI' }).click();
  await expect(page.getByRole('menuitem', { name: 'Disconnect VELMAR' })).toBeVisible();
  await expect(page.getByRole('menuitem', { name: 'Uninstall' })).toBeVisible();
  expect(await cjkTexts(page, USER_DATA)).toEqual([]);
  await shot('en-light-7-ready-banners-and-menu');
});

test('keys page and key dialogs in English', async ({ page, openApp, shot }) => {
  await openApp(
    english({
      create_api_key: { ok: { id: 20, key: 'sk-velmar-new-secret-0123456789abcdef' } },
      delete_api_key: { ok: null },
    }),
  );
  await page.getByRole('button', { name: 'API keys' }).click();
  await expect(page.getByRole('heading', { name: 'API keys' })).toBeVisible();
  await expect(page.locator('.key-table th')).toHaveText([
    'Name',
    'Key',
    'Group',
    'Quota',
    'Usage',
    'Status',
    '',
  ]);
  const rows = page.locator('.key-table tbody tr');
  await expect(rows).toHaveCount(3);
  await expect(rows.nth(0).locator('.key-sub')).toHaveText('3/7/2025');
  await expect(rows.nth(0).locator('td').nth(3)).toHaveText('Unlimited');
  await expect(rows.nth(0).locator('td').nth(4)).toHaveText('$1.50');
  await expect(rows.nth(1).locator('td').nth(3)).toHaveText('$25.00');
  await expect(rows.nth(2).locator('td').nth(4)).toHaveText('No data');
  await expect(rows.nth(1).getByRole('button', { name: 'Disabled' })).toBeVisible();
  await expect(rows.nth(2).locator('.key-name')).toHaveText('Key 13');
  await expect(
    page.getByRole('combobox', { name: 'Change the group of Codex 工作站' }),
  ).toBeVisible();
  expect(await cjkTexts(page, USER_DATA)).toEqual([]);
  await shot('en-light-10-keys');

  const questions: string[] = [];
  page.on('dialog', (question) => {
    questions.push(question.message());
    void question.dismiss();
  });
  await rows.nth(2).getByRole('button', { name: 'Delete key' }).click();
  expect(questions).toEqual(['Delete the key “13”? This cannot be undone.']);

  await page.getByRole('button', { name: 'Create API key' }).click();
  const create = page.getByRole('dialog', { name: 'Create API key' });
  await expect(create.getByLabel('Name')).toHaveValue('VELMAR Toolbox');
  await expect(create.getByLabel('Quota limit (USD, optional)')).toHaveAttribute(
    'placeholder',
    'Leave empty for no limit',
  );
  expect(await cjkTexts(page, USER_DATA)).toEqual([]);
  await shot('en-light-11-create-key');
  await create.getByRole('button', { name: 'Create', exact: true }).click();
  const created = page.getByRole('dialog', { name: 'Key created' });
  await expect(created).toBeVisible();
  await expect(created.getByRole('textbox', { name: 'The new API key' })).toBeVisible();
  expect(await cjkTexts(page, USER_DATA)).toEqual([]);
  await shot('en-light-12-created-key');
});

test('configure, launch and uninstall dialogs in English', async ({ page, openApp, shot }) => {
  await openApp(
    english({
      test_tool_connection: {
        ok: { message: 'Connected to VELMAR; the key works', models: ['o9', 'o9-mini'] },
      },
      preview_config_write: { ok: configPreview(TARGET, null, 'model = "o9"\n') },
      launch_tool: { err: 'Cannot open a terminal: no terminal emulator found' },
    }),
  );
  await page
    .locator('.tool-row[data-tool="codex"]')
    .getByRole('button', { name: 'Configure' })
    .click();
  const configure = page.getByRole('dialog', { name: 'Configure Codex CLI' });
  await expect(configure.getByLabel('Account key')).toBeVisible();
  await configure.getByLabel('Default model').fill('o9');
  await configure.getByRole('button', { name: 'Test connection' }).click();
  await expect(configure.locator('.success-line')).toHaveText('Connected to VELMAR; the key works');
  await expect(configure.getByRole('region', { name: 'Changes to write' })).toContainText(
    'No configuration file yet; it will be created',
  );
  await expect(configure.locator('.warning-line')).toHaveText(
    'Target: ~/.codex/config.toml. The key is saved there in plain text; the current settings are backed up first.',
  );
  await configure.getByRole('checkbox', { name: 'I confirm changing' }).check();
  await expect(configure.getByRole('button', { name: 'Write configuration' })).toBeEnabled();
  expect(await cjkTexts(page, USER_DATA)).toEqual([]);
  await shot('en-light-13-configure');
  await page.keyboard.press('Escape');

  await page
    .locator('.tool-row[data-tool="claude"]')
    .getByRole('button', { name: 'Launch' })
    .click();
  const launch = page.getByRole('dialog', { name: 'Launch Claude Code' });
  await expect(launch.getByRole('textbox', { name: 'Working folder' })).toHaveValue('/home/alice/');
  await expect(launch.getByRole('button', { name: 'Choose the working folder' })).toBeVisible();
  await expect(launch.getByText('Resume the last session in this folder')).toBeVisible();
  await launch.getByRole('button', { name: 'Launch' }).click();
  await expect(launch.locator('.error-line')).toBeVisible();
  expect(await cjkTexts(page, USER_DATA)).toEqual([]);
  await shot('en-light-14-launch');
  await page.keyboard.press('Escape');

  await page.getByRole('button', { name: 'More for OpenClaw' }).click();
  await page.getByRole('menuitem', { name: 'Uninstall' }).click();
  const uninstall = page.getByRole('dialog', { name: 'Uninstall OpenClaw' });
  await expect(uninstall).toContainText(
    'Uninstall this tool? Its configuration and backups are kept.',
  );
  await expect(uninstall.getByRole('button', { name: 'Close' })).toBeVisible();
  expect(await cjkTexts(page, USER_DATA)).toEqual([]);
  await shot('en-light-15-uninstall');
});

test('backups dialog in English: the list, dates and sizes, a comparison', async ({
  page,
  openApp,
  shot,
}) => {
  const fileName = 'config.toml.20261215-090507.bak';
  await openApp(
    english({
      list_config_backups: {
        ok: [
          {
            toolId: 'codex',
            name: 'Codex CLI',
            backupFolder: '/home/alice/.codex/backups',
            target: TARGET,
            backups: [
              { fileName, size: 1536, createdAt: new Date(2026, 11, 15, 9, 5, 7).getTime() },
            ],
          },
          {
            toolId: 'claude',
            name: 'Claude Code',
            backupFolder: '/home/alice/.claude/backups',
            target: '/home/alice/.claude/settings.json',
            backups: [],
          },
        ],
      },
      compare_config_backup: {
        ok: { target: TARGET, backup: 'model = "o3"\n', current: null, currentNote: null },
      },
    }),
  );
  await page.getByRole('button', { name: 'Settings' }).click();
  await page.getByRole('button', { name: 'View backups' }).click();
  const dialog = page.getByRole('dialog', { name: 'Configuration backups' });
  const item = dialog.locator('.backup-item');
  await expect(item.locator('.backup-time')).toHaveText('12/15/2026, 9:05:07 AM');
  await expect(item).toContainText('1.5 KB');
  await expect(dialog.getByText('No backups')).toBeVisible();
  // Only the tool with backups has a folder to show.
  await expect(dialog.getByRole('button', { name: 'Open backup folder' })).toHaveCount(1);
  expect(await cjkTexts(page, SETTINGS_DATA)).toEqual([]);
  await shot('en-light-17-backups');

  await item.getByRole('button', { name: 'Compare' }).click();
  await expect(dialog.getByText('There is no configuration file now')).toBeVisible();
  await expect(dialog.getByText('− Only in the backup')).toBeVisible();
  await expect(dialog.getByRole('button', { name: 'Back' })).toBeVisible();
  expect(await cjkTexts(page, SETTINGS_DATA)).toEqual([]);
  await shot('en-light-18-backup-compare');
});

test('settings: the language row switches at once, tells the native side and is remembered', async ({
  page,
  openApp,
  shot,
}) => {
  await openApp(english());
  await page.getByRole('button', { name: 'Settings' }).click();
  const row = page.getByRole('group', { name: 'Language' });
  await expect(row.getByRole('button')).toHaveText(['Follow system', '简体中文', 'English']);
  await expect(row.getByRole('button', { name: 'Follow system' })).toHaveAttribute(
    'aria-pressed',
    'true',
  );
  expect(await cjkTexts(page, SETTINGS_DATA)).toEqual([]);
  await shot('en-light-16-settings');

  // To Chinese: the native side is told, the tool list is read again in its language.
  await page.evaluate(() => {
    window.__fake.setReply('set_language', { ok: { language: 'zh' } });
    window.__fake.setReply('get_tool_statuses', {
      ok: [
        {
          id: 'codex',
          name: 'Codex 命令行',
          installed: true,
          version: null,
          executablePath: '/usr/local/bin/codex',
          supportsInstall: true,
          supportsConfig: true,
        },
      ],
    });
  });
  await row.getByRole('button', { name: '简体中文' }).click();
  await expect(page.getByRole('heading', { name: '设置' })).toBeVisible();
  await expect(page.getByRole('group', { name: '语言' }).getByRole('button')).toHaveText([
    '跟随系统',
    '简体中文',
    'English',
  ]);
  await expect(page).toHaveTitle('VELMAR 工具箱');
  await expect(page.locator('html')).toHaveAttribute('lang', 'zh-CN');
  await shot('zh-light-16-settings-language');
  await page.getByRole('button', { name: '概览' }).click();
  await expect(page.locator('.tool-name')).toHaveText(['Codex 命令行']);
  const languageCalls = (await calls(page)).filter((c) => c.name === 'set_language');
  expect(languageCalls.map((c) => c.args)).toEqual([{ language: 'system' }, { language: 'zh' }]);

  // Remembered: the next start tells the native side the choice.
  // (The fake native side answers English again after the reload: only the call counts here.)
  await page.reload();
  await expect(page.locator('.tool-row').first()).toBeVisible();
  expect(await page.evaluate(() => window.localStorage.getItem('velmar-language'))).toBe('zh');
  expect((await calls(page))[0]).toEqual({ name: 'set_language', args: { language: 'zh' } });
});

/** The page's script and the language chunks: the deferred views' chunk holds no texts. */
const isLanguageScript = (path: string) => path.endsWith('.js') && path !== '/app-deferred.js';

test('a remembered English choice is told first and loads the English texts only then', async ({
  page,
  openApp,
}) => {
  const requests: string[] = [];
  page.on('request', (request) => requests.push(new URL(request.url()).pathname));
  await openApp(english(), { language: 'en' });
  await expect(page.getByRole('heading', { name: 'Overview' })).toBeVisible();
  await expect(page.getByRole('navigation', { name: 'Main navigation' })).toBeVisible();
  expect((await calls(page))[0]).toEqual({ name: 'set_language', args: { language: 'en' } });
  expect(requests.filter(isLanguageScript)).toEqual(['/app.js', '/app-en.js']);
});

test('Chinese starts without fetching any other language', async ({ page, openApp }) => {
  const requests: string[] = [];
  page.on('request', (request) => requests.push(new URL(request.url()).pathname));
  await openApp(english({ set_language: { ok: { language: 'zh' } } }));
  await expect(page.getByRole('heading', { name: '概览' })).toBeVisible();
  expect(requests.filter(isLanguageScript)).toEqual(['/app.js', '/app-zh.js']);
});

test('dark theme in English', async ({ page, openApp, shot }) => {
  await openApp(english(), { theme: 'dark' });
  await expect(page.locator('.tool-row')).toHaveCount(8);
  expect(await cjkTexts(page, USER_DATA)).toEqual([]);
  await shot('en-dark-6-ready-overview');
  await page.getByRole('button', { name: 'Settings' }).click();
  await shot('en-dark-16-settings');
});

test('sign-in in English: an expired session, and the waiting sign-in link', async ({
  page,
  openApp,
}) => {
  await openApp(
    english({
      restore_session: { ok: null },
      get_browser_login_link: { ok: 'https://velmar.example/oauth/authorize?state=s' },
      reopen_browser_login: { ok: null },
    }),
  );
  const login = page.getByRole('button', { name: 'Sign in with browser' });
  await expect(login).toBeEnabled();
  await expect
    .poll(() => page.evaluate(() => window.__fake.listenerCount('session://expired')))
    .toBe(1);
  await page.evaluate(() => window.__fake.emit('session://expired', {}));
  await expect(page.getByRole('status')).toHaveText('Your session expired; sign in again');
  await login.click();
  const group = page.getByRole('group', { name: 'Sign-in link' });
  await expect(group.getByRole('button', { name: 'Copy sign-in link' })).toBeVisible();
  await expect(group.getByRole('button', { name: 'Open the browser again' })).toBeVisible();
  await expect(page.getByText('Your session expired; sign in again')).toHaveCount(0);
  expect(await cjkTexts(page)).toEqual([]);
});
