// The configuration backups dialog, undo after a configuration write and the
// tools' connection lines in the real browser, with the fake bridge.
import { createHash } from 'node:crypto';
import { calls, expect, test } from './fixtures';
import { KEYS, signedIn, type Scenario } from './fakeBridge';

const TARGET = '/home/alice/.codex/config.toml';
/** The file as the banners name it: below the home folder from "~/". */
const SHOWN = '~/.codex/config.toml';
const NEW_BACKUP = 'config.toml.20261215-090507.bak';
const OLD_BACKUP = 'config.toml.20261214-180000.bak';
const SECRET = KEYS[0]!.key!;

function codexSection(fileNames: string[]) {
  return {
    toolId: 'codex',
    name: 'Codex',
    backupFolder: '/home/alice/.codex/backups',
    target: TARGET,
    backups: fileNames.map((fileName, i) => ({
      fileName,
      size: 1536 - i * 1024,
      createdAt: new Date(2026, 11, 15 - i, 9, 5, 7).getTime(),
    })),
  };
}

const SECTIONS = [
  codexSection([NEW_BACKUP, OLD_BACKUP]),
  {
    toolId: 'claude',
    name: 'Claude Code',
    backupFolder: '/home/alice/.claude/backups',
    target: '/home/alice/.claude/settings.json',
    backups: [],
  },
];

const RESTORED = { message: `已恢复配置：${TARGET}`, details: null, changedFiles: [TARGET] };

function scenario(extra: Scenario['replies'] = {}): Scenario {
  return signedIn({
    get_tool_config_states: {
      ok: [
        {
          toolId: 'codex',
          state: 'connected',
          keyFingerprint: createHash('sha256').update(SECRET).digest('hex'),
          changedOutside: false,
        },
        { toolId: 'claude', state: 'other', keyFingerprint: null, changedOutside: false },
        { toolId: 'opencode', state: 'unreadable', keyFingerprint: null, changedOutside: false },
      ],
    },
    ...extra,
  });
}

test('overview: each configurable tool says where its file points', async ({ page, openApp }) => {
  await openApp(scenario());
  const line = (id: string) => page.locator(`.tool-row[data-tool="${id}"] .tool-config`);
  await expect(line('codex')).toHaveText('已连接 VELMAR · Codex 工作站');
  await expect(line('claude')).toHaveText('已配置其他服务');
  await expect(line('opencode')).toHaveText('无法读取配置');
  await expect(line('openclaw')).toHaveCount(0);
});

test('backups: list, compare with secrets masked, reveal, restore after the question', async ({
  page,
  openApp,
  shot,
}) => {
  await openApp(
    scenario({
      list_config_backups: { ok: SECTIONS },
      compare_config_backup: {
        ok: {
          target: TARGET,
          // As the native side answers: every secret already masked.
          backup: `model = "gpt-5.6"\n[model_providers.velmar]\nexperimental_bearer_token = "sk-ve••••••••stuv"\n`,
          current: `model = "o9"\n[model_providers.velmar]\nexperimental_bearer_token = "sk-ve••••••••stuv"\n`,
          currentNote: null,
        },
      },
      reveal_config_backup: [{ err: '还没有备份' }, { ok: null }],
      restore_config_backup: { ok: RESTORED },
    }),
  );
  const questions: string[] = [];
  page.on('dialog', (question) => {
    questions.push(question.message());
    void question.accept();
  });
  await page.getByRole('button', { name: '设置' }).click();
  await page.getByRole('button', { name: '查看备份' }).click();
  const dialog = page.getByRole('dialog', { name: '配置备份' });
  const codex = dialog.getByRole('region', { name: 'Codex' });
  const claude = dialog.getByRole('region', { name: 'Claude Code' });
  await expect(codex.locator('.backup-item')).toHaveCount(2);
  await expect(codex.locator('.backup-item').first()).toContainText('2026/12/15 09:05:07');
  await expect(codex.locator('.backup-item').first()).toContainText('1.5 KB');
  await expect(codex.locator('.backup-file')).toHaveText([NEW_BACKUP, OLD_BACKUP]);
  await expect(claude).toContainText('暂无备份');
  await shot('backups-list');

  // A tool without backups has no folder to show; a failure shows in the tool's own section.
  await expect(claude.getByRole('button', { name: '打开备份文件夹' })).toHaveCount(0);
  await codex.getByRole('button', { name: '打开备份文件夹' }).click();
  await expect(codex.locator('.error-line')).toHaveText('还没有备份');
  await expect(dialog.locator('.error-line')).toHaveCount(1);
  await codex.getByRole('button', { name: '打开备份文件夹' }).click();
  await expect(dialog.locator('.error-line')).toHaveCount(0);

  await codex.locator(`[data-file="${OLD_BACKUP}"]`).getByRole('button', { name: '对比' }).click();
  const diff = dialog.getByLabel('对比结果');
  // Masked alike by the native side, the key's line is the same in both.
  await expect(diff.locator('.diff-removed')).toHaveText(['−model = "gpt-5.6"']);
  await expect(diff.locator('.diff-added')).toHaveText(['+model = "o9"']);
  await expect(diff.locator('.diff-same')).toContainText([
    'experimental_bearer_token = "sk-ve••••••••stuv"',
  ]);
  await expect(diff).not.toContainText(SECRET);
  await shot('backups-compare');
  await dialog.getByRole('button', { name: '返回' }).click();

  await codex.locator(`[data-file="${OLD_BACKUP}"]`).getByRole('button', { name: '恢复' }).click();
  await expect(page.locator('.banner-success')).toHaveText(`已恢复配置：${SHOWN}`);
  await expect(dialog).toHaveCount(0);
  expect(questions).toEqual([`将用备份 ${OLD_BACKUP} 替换 ${TARGET}，当前文件会先备份。`]);
  const sent = await calls(page);
  expect(sent.filter((c) => c.name === 'reveal_config_backup').map((c) => c.args)).toEqual([
    { toolId: 'codex' },
    { toolId: 'codex' },
  ]);
  expect(sent.filter((c) => c.name === 'restore_config_backup').map((c) => c.args)).toEqual([
    { toolId: 'codex', fileName: OLD_BACKUP },
  ]);
  // The connection lines are read again after the restore.
  expect(sent.filter((c) => c.name === 'get_tool_config_states').length).toBeGreaterThan(1);
});

const QUESTION = `撤销将移除本次新建的配置文件 ${TARGET}（移除前会先备份）。确定撤销？`;

for (const [name, undo, removes] of [
  ['restores the backup the write made', [{ ok: RESTORED }], false],
  [
    'removes the new file after the question',
    [{ err: QUESTION }, { ok: { ...RESTORED, message: `已移除配置：${TARGET}` } }],
    true,
  ],
] as const) {
  test(`undo after "写入配置" ${name}`, async ({ page, openApp }) => {
    await openApp(
      scenario({
        test_tool_connection: { ok: { message: 'VELMAR 连接与密钥验证成功', models: ['gpt-5.6'] } },
        configure_tool: { ok: { message: 'Codex 已配置', details: null, changedFiles: [TARGET] } },
        undo_config_write: [...undo],
      }),
    );
    const questions: string[] = [];
    page.on('dialog', (question) => {
      questions.push(question.message());
      void question.accept();
    });
    await page
      .locator('.tool-row[data-tool="codex"]')
      .getByRole('button', { name: '配置' })
      .click();
    const dialog = page.getByRole('dialog', { name: '配置 Codex 命令行' });
    await dialog.getByRole('button', { name: '测试连接' }).click();
    await dialog.getByRole('checkbox').check();
    // The change preview is asked for once typing pauses: let it go first.
    await expect
      .poll(async () => (await calls(page)).some((c) => c.name === 'preview_config_write'))
      .toBe(true);
    const before = (await calls(page)).length;
    await dialog.getByRole('button', { name: '写入配置' }).click();
    const banner = page.locator('.banner-success');
    await expect(banner.locator('.banner-text')).toHaveText(`Codex 已配置：${SHOWN}`);
    // The write costs the write and the connection states read after it.
    await expect
      .poll(async () => (await calls(page)).slice(before).map((c) => c.name))
      .toEqual(['configure_tool', 'get_tool_config_states']);
    await banner.getByRole('button', { name: '撤销' }).click();
    await expect(banner).toHaveText(removes ? `已移除配置：${SHOWN}` : `已恢复配置：${SHOWN}`);
    await expect(banner.getByRole('button', { name: '撤销' })).toHaveCount(0);
    expect(questions).toEqual(removes ? [QUESTION] : []);
    expect(
      (await calls(page)).filter((c) => c.name === 'undo_config_write').map((c) => c.args),
    ).toEqual(
      removes
        ? [
            { toolId: 'codex', confirmedRemoval: false },
            { toolId: 'codex', confirmedRemoval: true },
          ]
        : [{ toolId: 'codex', confirmedRemoval: false }],
    );
    expect((await calls(page)).map((c) => c.name)).not.toContain('list_config_backups');
  });
}

test('the dialog and the connection lines in the dark theme', async ({ page, openApp, shot }) => {
  await openApp(
    scenario({
      list_config_backups: { ok: SECTIONS },
      compare_config_backup: {
        ok: { target: TARGET, backup: 'model = "gpt-5.6"\n', current: null, currentNote: null },
      },
    }),
    { theme: 'dark' },
  );
  await expect(page.locator('.tool-config')).toHaveCount(3);
  await shot('backups-dark-overview');
  await page.getByRole('button', { name: '设置' }).click();
  await page.getByRole('button', { name: '查看备份' }).click();
  const dialog = page.getByRole('dialog', { name: '配置备份' });
  await dialog.locator(`[data-file="${NEW_BACKUP}"]`).getByRole('button', { name: '对比' }).click();
  await expect(dialog).toContainText('当前没有配置文件');
  await expect(dialog.locator('.diff-removed.diff-line')).toHaveText(['−model = "gpt-5.6"']);
  await shot('backups-dark-compare');
});

test('"断开 VELMAR": the question names the file, the line follows, "撤销" brings it back', async ({
  page,
  openApp,
  shot,
}) => {
  const fingerprint = createHash('sha256').update(SECRET).digest('hex');
  const connected = (changedOutside: boolean) => ({
    toolId: 'codex',
    state: 'connected',
    keyFingerprint: fingerprint,
    changedOutside,
  });
  await openApp(
    scenario({
      get_tool_config_states: [
        { ok: [connected(true)] },
        { ok: [{ toolId: 'codex', state: 'other', keyFingerprint: null, changedOutside: false }] },
        { ok: [connected(true)] },
      ],
      disconnect_tool: {
        ok: {
          message: `已断开 VELMAR：${TARGET}`,
          details: '以下项在应用外修改过，未改动：model',
          changedFiles: [TARGET],
        },
      },
      undo_config_write: { ok: RESTORED },
    }),
  );
  const questions: string[] = [];
  page.on('dialog', (question) => {
    questions.push(question.message());
    void question.accept();
  });
  const row = page.locator('.tool-row[data-tool="codex"]');
  await expect(row.locator('.tool-config')).toHaveText(
    '已连接 VELMAR · 已在应用外修改 · Codex 工作站',
  );
  await row.getByRole('button', { name: /更多$/ }).click();
  await shot('disconnect-menu');
  await page.getByRole('menuitem', { name: '断开 VELMAR' }).click();
  const banner = page.locator('.banner-success');
  await expect(banner.locator('.banner-text')).toHaveText(
    `已断开 VELMAR：${SHOWN}。以下项在应用外修改过，未改动：model`,
  );
  expect(questions).toEqual([
    '断开 VELMAR 将从 ~/.codex/config.toml 中移除本应用写入的配置，其他内容保持不变（文件会先备份）。确定断开？',
  ]);
  await expect(row.locator('.tool-config')).toHaveText('已配置其他服务');
  await banner.getByRole('button', { name: '撤销' }).click();
  await expect(banner).toHaveText(`已恢复配置：${SHOWN}`);
  await expect(row.locator('.tool-config')).toHaveText(
    '已连接 VELMAR · 已在应用外修改 · Codex 工作站',
  );
  const sent = await calls(page);
  expect(sent.filter((c) => c.name === 'disconnect_tool').map((c) => c.args)).toEqual([
    { toolId: 'codex' },
  ]);
});
