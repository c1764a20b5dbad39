import { createHash } from 'node:crypto';
import { fireEvent, render, screen, within } from '@testing-library/preact';
import { describe, expect, it, vi } from 'vitest';
import type { BackupSection, ToolConfigState } from '../../src/api';
import { configStateLine, keyFingerprints } from '../../src/domain/configStates';
import { foldUnchanged, lineDiff } from '../../src/domain/diff';
import { formatDateTime, formatSize } from '../../src/domain/detailFormats';
import { Frame } from '../../src/frame/Frame';
import { sha256Hex } from '../../src/domain/sha256';
import { AppStore } from '../../src/store';
import { configure } from '../../src/store/configurationActions';
import type { Page } from '../../src/types';
import { FakeBridge, settle, toolStatus } from './fakeBridge';

const NEWER = new Date(2026, 11, 15, 9, 5, 7).getTime();
const OLDER = new Date(2026, 2, 1, 23, 0, 0).getTime();
const TARGET = '/home/u/.codex/config.toml';
/** The file as the banners name it: below the home folder from "~/". */
const SHOWN = '~/.codex/config.toml';
const NEW_BACKUP = 'config.toml.20261215-090507.bak';
const OLD_BACKUP = 'config.toml.20260301-230000.bak';

function section(toolId: string, name: string, fileNames: string[], target = TARGET) {
  return {
    toolId,
    name,
    backupFolder: `/home/u/.${toolId}/backups`,
    target,
    backups: fileNames.map((fileName, i) => ({
      fileName,
      size: i === 0 ? 2048 : 512,
      createdAt: i === 0 ? NEWER : OLDER,
    })),
  };
}

const SECTIONS: BackupSection[] = [
  section('codex', 'Codex', [NEW_BACKUP, OLD_BACKUP]),
  section('claude', 'Claude Code', [], '/home/u/.claude/settings.json'),
];

/** The signed-in frame on a page, with a fake bridge and the web view's question. */
function frame(page: Page, confirmAnswer = true) {
  const bridge = new FakeBridge().install();
  const confirm = vi.fn(() => confirmAnswer);
  const store = new AppStore({ storage: undefined, root: document.documentElement, confirm });
  store.update({ phase: 'ready', page, user: { username: 'u' } });
  const view = render(<Frame store={store} state={store.get()} />);
  store.subscribe(() => view.rerender(<Frame store={store} state={store.get()} />));
  return { bridge, store, confirm };
}

const button = (name: string, within_: HTMLElement = document.body) =>
  within(within_).getByRole('button', { name }) as HTMLButtonElement;

async function openBackups(sections: unknown = SECTIONS, confirmAnswer = true) {
  const env = frame('settings', confirmAnswer);
  env.bridge.returns('list_config_backups', sections);
  fireEvent.click(button('查看备份'));
  await settle();
  const dialog = screen.getByRole('dialog', { name: '配置备份' });
  return { ...env, dialog };
}

const item = (fileName: string) =>
  document.querySelector(`.backup-item[data-file="${fileName}"]`) as HTMLElement;

describe('backup time and size', () => {
  it.each([
    [NEWER, '2026/12/15 09:05:07'],
    [OLDER, '2026/3/1 23:00:00'],
  ])('%d shows as %s', (ms, text) => expect(formatDateTime(ms)).toBe(text));

  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [2.5 * 1024 * 1024, '2.5 MB'],
  ])('%d bytes show as %s', (bytes, text) => expect(formatSize(bytes)).toBe(text));
});

describe('backups dialog', () => {
  it('one section per tool, backups newest first with time, size and name; empty ones say so', async () => {
    const { dialog } = await openBackups();
    const sections = within(dialog).getAllByRole('region');
    expect(sections.map((s) => within(s).getByRole('heading').textContent)).toEqual([
      'Codex',
      'Claude Code',
    ]);
    expect(
      [...sections[0]!.querySelectorAll('.backup-item')].map((li) => [
        li.querySelector('.backup-time')?.textContent,
        li.querySelector('.backup-file')?.textContent,
      ]),
    ).toEqual([
      ['2026/12/15 09:05:07', NEW_BACKUP],
      ['2026/3/1 23:00:00', OLD_BACKUP],
    ]);
    expect(item(NEW_BACKUP).textContent).toContain('2.0 KB');
    expect(within(sections[1]!).getByText('暂无备份')).toBeTruthy();
    expect(within(sections[0]!).queryByText('暂无备份')).toBeNull();
  });

  it.each([
    ['the listing', 'list_config_backups', '读取配置备份失败：权限不足', () => Promise.resolve()],
    [
      'a comparison',
      'compare_config_backup',
      '备份不存在：x.bak',
      () => fireEvent.click(button('对比', item(NEW_BACKUP))),
    ],
    [
      'the folder',
      'reveal_config_backup',
      '还没有备份',
      () => fireEvent.click(within(screen.getAllByRole('region')[0]!).getByText('打开备份文件夹')),
    ],
  ])('a failure of %s shows in the dialog', async (_case, command, text, act) => {
    const env = frame('settings');
    env.bridge.returns('list_config_backups', SECTIONS).rejects(command, text);
    fireEvent.click(button('查看备份'));
    await settle();
    await act();
    await settle();
    expect(document.querySelector('.modal .error-line')?.textContent).toBe(text);
    expect(env.store.get()).toMatchObject({ errorText: '', dialog: { kind: 'backups' } });
  });

  it('"打开备份文件夹" is offered only for a tool with backups; its failure shows in that tool\'s section', async () => {
    const { bridge } = await openBackups();
    const [codex, claude] = screen.getAllByRole('region');
    expect(within(claude!).queryByText('打开备份文件夹')).toBeNull();
    bridge.rejects('reveal_config_backup', '无法打开文件夹：x');
    fireEvent.click(within(codex!).getByText('打开备份文件夹'));
    await settle();
    expect(within(codex!).getByText('无法打开文件夹：x').className).toBe('error-line');
    expect(document.querySelectorAll('.modal .error-line')).toHaveLength(1);
    // Another call's failure shows at the top again.
    bridge.rejects('compare_config_backup', '备份不存在：x.bak');
    fireEvent.click(button('对比', item(NEW_BACKUP)));
    await settle();
    expect(within(codex!).queryByText('无法打开文件夹：x')).toBeNull();
    expect(document.querySelector('.modal .form > .error-line')?.textContent).toBe(
      '备份不存在：x.bak',
    );
  });

  it('"打开备份文件夹" reveals the tool\'s folder', async () => {
    const { bridge } = await openBackups();
    bridge.returns('reveal_config_backup', null);
    fireEvent.click(within(screen.getAllByRole('region')[0]!).getByText('打开备份文件夹'));
    await settle();
    expect(bridge.calls.at(-1)).toEqual({
      name: 'reveal_config_backup',
      args: { toolId: 'codex' },
    });
  });

  it.each([
    [
      'a current file',
      'a = 1\nb = 2\nc = 3\n',
      'a = 1\nb = 20\nc = 3\nd = 4\n',
      [' a = 1', '−b = 2', '+b = 20', ' c = 3', '+d = 4'],
    ],
    ['no current file', 'a = 1\nb = 2', null, ['−a = 1', '−b = 2']],
  ])('"对比" with %s shows the line diff', async (_case, backup, current, lines) => {
    const { bridge } = await openBackups();
    bridge.returns('compare_config_backup', { target: TARGET, backup, current, currentNote: null });
    fireEvent.click(button('对比', item(OLD_BACKUP)));
    await settle();
    expect(bridge.calls.at(-1)).toEqual({
      name: 'compare_config_backup',
      args: { toolId: 'codex', fileName: OLD_BACKUP },
    });
    expect([...document.querySelectorAll('.diff-line')].map((l) => l.textContent)).toEqual(lines);
    expect(document.querySelectorAll('.diff-line.diff-removed').length).toBe(
      lines.filter((l) => l.startsWith('−')).length,
    );
    expect(screen.queryByText('当前没有配置文件') !== null).toBe(current === null);
    fireEvent.click(button('返回'));
    expect(item(OLD_BACKUP)).toBeTruthy();
  });

  it('the comparison shows the texts as the native side masked them, and why a current file is missing', async () => {
    const { bridge } = await openBackups();
    const note = '当前配置不是 UTF-8 文本，只显示备份';
    bridge.returns('compare_config_backup', {
      target: TARGET,
      backup: 'api_key = "sk-ba••••••••cdef"\npassword = "••••••••"',
      current: null,
      currentNote: note,
    });
    fireEvent.click(button('对比', item(NEW_BACKUP)));
    await settle();
    expect([...document.querySelectorAll('.diff-line')].map((l) => l.textContent)).toEqual([
      '−api_key = "sk-ba••••••••cdef"',
      '−password = "••••••••"',
    ]);
    expect(screen.getByText(note)).toBeTruthy();
    expect(screen.queryByText('当前没有配置文件')).toBeNull();
  });

  it.each([
    [false, 0],
    [true, 1],
  ])('"恢复" names the backup and the file first (confirmed: %s)', async (answer, restores) => {
    const { bridge, store, confirm } = await openBackups(SECTIONS, answer);
    bridge.returns('restore_config_backup', {
      message: `已恢复配置：${TARGET}`,
      details: null,
      changedFiles: [TARGET],
    });
    bridge.returns('get_tool_config_states', []);
    fireEvent.click(button('恢复', item(OLD_BACKUP)));
    await settle();
    expect(confirm).toHaveBeenCalledWith(
      `将用备份 ${OLD_BACKUP} 替换 ${TARGET}，当前文件会先备份。`,
    );
    const calls = bridge.calls.filter((c) => c.name === 'restore_config_backup');
    expect(calls.map((c) => c.args)).toEqual(
      restores ? [{ toolId: 'codex', fileName: OLD_BACKUP }] : [],
    );
    if (restores) {
      expect(store.get()).toMatchObject({
        successText: `已恢复配置：${SHOWN}`,
        dialog: null,
        busy: false,
      });
      expect(bridge.names()).toContain('get_tool_config_states');
    } else {
      expect(store.get().dialog).toEqual({ kind: 'backups' });
    }
  });

  it('a failed restore shows in the error banner and keeps the dialog', async () => {
    const { bridge, store } = await openBackups();
    bridge.rejects('restore_config_backup', '恢复配置失败：备份不存在');
    fireEvent.click(button('恢复', item(NEW_BACKUP)));
    await settle();
    expect(store.get()).toMatchObject({
      errorText: '恢复配置失败：备份不存在',
      successText: '',
      dialog: { kind: 'backups' },
      busy: false,
    });
  });
});

// Secret-looking values and what they show as: the native side masks them
// already, the page masks whatever still looks like one.
describe('line diff', () => {
  const marks = (a: string[], b: string[]) =>
    lineDiff(a, b).map((l) => `${{ same: ' ', removed: '-', added: '+' }[l.kind]}${l.text}`);
  it.each([
    ['equal', ['a', 'b'], ['a', 'b'], [' a', ' b']],
    ['all new', [], ['a'], ['+a']],
    ['all gone', ['a', 'b'], [], ['-a', '-b']],
    ['a changed middle', ['a', 'b', 'c'], ['a', 'x', 'c'], [' a', '-b', '+x', ' c']],
    [
      'a moved line keeps the longest common run',
      ['a', 'b', 'c', 'd'],
      ['b', 'c', 'd', 'a'],
      ['-a', ' b', ' c', ' d', '+a'],
    ],
    ['inserted and removed', ['a', 'b', 'd'], ['a', 'c', 'd', 'e'], [' a', '-b', '+c', ' d', '+e']],
  ])('%s', (_case, a, b, expected) => expect(marks(a, b)).toEqual(expected));
});

describe('folded unchanged lines', () => {
  const lines = (marks: string) =>
    [...marks].map((m, i) => ({
      kind: m === '=' ? ('same' as const) : ('added' as const),
      text: `${i}`,
    }));
  const shown = (marks: string, context = 1) =>
    foldUnchanged(lines(marks), context)
      .map((l) => (l.kind === 'folded' ? `[${l.count}]` : l.kind === 'same' ? '=' : '+'))
      .join('');
  it.each([
    ['a short run stays whole', '=+==+=', '=+==+='],
    ['a long run keeps its context on both sides', '+=====+', '+=[3]=+'],
    ['a leading run keeps context only before the change', '=====+', '[4]=+'],
    ['a trailing run keeps context only after the change', '+=====', '+=[4]'],
    ['a run one longer than its context is not folded', '+===+', '+===+'],
    ['nothing changed: one fold', '====', '[4]'],
    ['no lines', '', ''],
  ])('%s', (_case, marks, expected) => expect(shown(marks)).toBe(expected));
});

describe('undo after "写入配置"', () => {
  const RESULT = { message: 'Codex 已配置', details: null, changedFiles: [TARGET] };
  const RESTORED = { message: `已恢复配置：${TARGET}`, details: null, changedFiles: [TARGET] };
  const REMOVED = { message: `已移除配置：${TARGET}`, details: null, changedFiles: [TARGET] };
  const QUESTION = `撤销将移除本次新建的配置文件 ${TARGET}（移除前会先备份）。确定撤销？`;

  /** Configures codex; `undo` answers the undo calls in turn (a text fails the call). */
  async function configured(undo: unknown[], confirmAnswer = true) {
    const env = frame('overview', confirmAnswer);
    const answers = [...undo];
    env.bridge
      .returns('configure_tool', RESULT)
      .returns('get_tool_config_states', [])
      .on('undo_config_write', () => {
        const answer = answers.shift();
        if (typeof answer === 'string') throw answer;
        return answer;
      });
    await configure(env.store, toolStatus('codex'), 'sk-key-0000000001', 'gpt-5.6');
    await settle();
    return env;
  }

  const undoCalls = (bridge: FakeBridge) =>
    bridge.calls.filter((c) => c.name === 'undo_config_write').map((c) => c.args);

  it('a write costs the write and the connection states, and offers "撤销"', async () => {
    const { bridge } = await configured([]);
    expect(bridge.names()).toEqual(['configure_tool', 'get_tool_config_states']);
    expect(screen.getByRole('status').querySelector('.banner-text')?.textContent).toBe(
      `Codex 已配置：${SHOWN}`,
    );
    expect(button('撤销').disabled).toBe(false);
  });

  it.each([
    [
      'restores the backup the write made',
      [RESTORED],
      false,
      [{ toolId: 'codex', confirmedRemoval: false }],
      RESTORED.message,
    ],
    [
      'removes the file the write made after the question',
      [QUESTION, REMOVED],
      true,
      [
        { toolId: 'codex', confirmedRemoval: false },
        { toolId: 'codex', confirmedRemoval: true },
      ],
      REMOVED.message,
    ],
  ])('%s', async (_case, answers, asked, calls, message) => {
    const { bridge, store, confirm } = await configured(answers);
    store.update({ errorText: '旧错误' });
    fireEvent.click(button('撤销'));
    await settle();
    if (asked) expect(confirm).toHaveBeenCalledWith(QUESTION);
    else expect(confirm).not.toHaveBeenCalled();
    expect(undoCalls(bridge)).toEqual(calls);
    expect(store.get()).toMatchObject({
      successText: message.replace(TARGET, SHOWN),
      errorText: '',
      undo: null,
      busy: false,
    });
    expect(screen.queryByRole('button', { name: '撤销' })).toBeNull();
    // The connection lines are read again after the undo.
    expect(bridge.names().filter((n) => n === 'get_tool_config_states')).toHaveLength(2);
  });

  it('removing the new file is not done when the question is declined', async () => {
    const { bridge, store } = await configured([QUESTION], false);
    store.update({ errorText: '旧错误' });
    fireEvent.click(button('撤销'));
    await settle();
    expect(undoCalls(bridge)).toEqual([{ toolId: 'codex', confirmedRemoval: false }]);
    expect(store.get()).toMatchObject({
      successText: `Codex 已配置：${SHOWN}`,
      errorText: '旧错误',
      undo: { toolId: 'codex' },
      busy: false,
    });
    expect(button('撤销').disabled).toBe(false);
  });

  it('a failed undo shows in the error banner and keeps the offer', async () => {
    const { store } = await configured(['恢复配置失败：目标不是普通文件']);
    fireEvent.click(button('撤销'));
    await settle();
    expect(store.get()).toMatchObject({ errorText: '恢复配置失败：目标不是普通文件' });
    expect(button('撤销').disabled).toBe(false);
  });

  it('no "撤销" after a failed write; a later write offers its own', async () => {
    const env = frame('overview');
    env.bridge.rejects('configure_tool', '写入配置失败：磁盘已满');
    await configure(env.store, toolStatus('codex'), 'sk-key-0000000001', 'gpt-5.6');
    await settle();
    expect(env.store.get()).toMatchObject({ errorText: '写入配置失败：磁盘已满', undo: null });
    expect(screen.queryByRole('button', { name: '撤销' })).toBeNull();
    expect(env.bridge.names()).toEqual(['configure_tool']);

    env.bridge.returns('configure_tool', RESULT).returns('get_tool_config_states', []);
    await configure(env.store, toolStatus('codex'), 'sk-key-0000000001', 'gpt-5.6');
    await configure(env.store, toolStatus('pi'), 'sk-key-0000000001', 'gpt-5.6');
    expect(env.store.get().undo).toEqual({ toolId: 'pi' });
  });

  it('closing the banner drops the offer', async () => {
    const { store } = await configured([]);
    fireEvent.click(within(screen.getByRole('status')).getByRole('button', { name: '关闭' }));
    expect(store.get().undo).toBeNull();
  });
});

describe('configuration state lines', () => {
  const KEYS = [
    { id: 1, name: '主密钥', key: 'sk-main-0001', status: 'active' },
    { id: 2, name: '旧密钥', key: 'sk-old-0002', status: 'inactive' },
    { id: 3, name: '', api_key: 'sk-third-0003' },
  ];
  const fp = (secret: string) => createHash('sha256').update(secret, 'utf8').digest('hex');

  // How the key list loaded, as `list_api_keys` answered it; no entry: it is still on its way.
  const FILLERS = Array.from({ length: 97 }, (_, i) => ({ id: 10 + i, key: `sk-fill-${i}` }));
  const KEY_LISTS: Record<string, { answer: unknown } | { failure: string } | null> = {
    whole: { answer: { items: KEYS, total: 3 } },
    'a short page without a total': { answer: KEYS },
    'not loaded': null,
    'failed to load': { failure: '无法连接 VELMAR：连接被拒绝' },
    'one page of more': { answer: { items: KEYS, total: 150 } },
    'a full page without a total': { answer: [...KEYS, ...FILLERS] },
  };

  it.each([
    ['connected', fp('sk-main-0001'), 'whole', '已连接 VELMAR · 主密钥'],
    ['connected', fp('sk-main-0001').toUpperCase(), 'whole', '已连接 VELMAR · 主密钥'],
    ['connected', fp('sk-third-0003'), 'whole', '已连接 VELMAR · 密钥 3'],
    ['connected', fp('sk-old-0002'), 'whole', '已连接 VELMAR · 已停用的密钥'],
    ['connected', fp('sk-unknown'), 'whole', '已连接 VELMAR · 账户中没有此密钥'],
    ['connected', null, 'whole', '已连接 VELMAR · 账户中没有此密钥'],
    [
      'connected',
      fp('sk-unknown'),
      'a short page without a total',
      '已连接 VELMAR · 账户中没有此密钥',
    ],
    // Without the whole list a key that is not among the loaded ones may still be the account's.
    ['connected', fp('sk-unknown'), 'not loaded', '已连接 VELMAR'],
    ['connected', null, 'not loaded', '已连接 VELMAR'],
    ['connected', fp('sk-unknown'), 'failed to load', '已连接 VELMAR'],
    ['connected', fp('sk-unknown'), 'one page of more', '已连接 VELMAR'],
    ['connected', fp('sk-unknown'), 'a full page without a total', '已连接 VELMAR'],
    ['connected', fp('sk-main-0001'), 'one page of more', '已连接 VELMAR · 主密钥'],
    ['connected', fp('sk-old-0002'), 'one page of more', '已连接 VELMAR · 已停用的密钥'],
    ['other', null, 'not loaded', '已配置其他服务'],
    ['unreadable', null, 'not loaded', '无法读取配置'],
    ['none', null, 'whole', ''],
    // What this app wrote has been changed since, outside the app.
    ['connected', fp('sk-main-0001'), 'whole', '已连接 VELMAR · 已在应用外修改 · 主密钥', true],
    [
      'connected',
      fp('sk-unknown'),
      'whole',
      '已连接 VELMAR · 已在应用外修改 · 账户中没有此密钥',
      true,
    ],
    ['connected', fp('sk-unknown'), 'not loaded', '已连接 VELMAR · 已在应用外修改', true],
  ])(
    '%s with fingerprint %s, key list %s: "%s"',
    async (state, keyFingerprint, keyList, line, changedOutside = false) => {
      const { bridge, store } = frame('overview');
      bridge
        .returns('get_tool_statuses', [toolStatus('codex'), toolStatus('pi', { installed: false })])
        .returns('get_tool_config_states', [
          { toolId: 'codex', state, keyFingerprint, changedOutside },
          { toolId: 'pi', state, keyFingerprint, changedOutside },
        ])
        .returns('get_overview', {});
      const keys = KEY_LISTS[keyList];
      if (keys && 'answer' in keys) bridge.returns('list_api_keys', keys.answer);
      if (keys && 'failure' in keys) bridge.rejects('list_api_keys', keys.failure);
      void store.account.loadData();
      await store.tools.loadTools();
      await settle();
      const lines = [...document.querySelectorAll('.tool-row')].map(
        (row) => row.querySelector('.tool-config')?.textContent ?? '',
      );
      // Tools that are not installed show no line.
      expect(lines).toEqual([line, '']);
    },
  );

  it('a missing key is told once the whole key list arrives after the states', async () => {
    const { bridge, store } = frame('overview');
    bridge
      .returns('get_tool_statuses', [toolStatus('codex')])
      .returns('get_tool_config_states', [
        {
          toolId: 'codex',
          state: 'connected',
          keyFingerprint: fp('sk-unknown'),
          changedOutside: false,
        },
      ])
      .returns('get_overview', {});
    const loading = store.account.loadData();
    await store.tools.loadTools();
    await settle();
    const line = () => document.querySelector('.tool-config')?.textContent;
    expect(line()).toBe('已连接 VELMAR');
    bridge.answer('list_api_keys', { items: KEYS, total: 3 });
    await loading;
    await settle();
    expect(line()).toBe('已连接 VELMAR · 账户中没有此密钥');
  });

  it('an enabled key names a secret that a disabled key shares', () => {
    const keys = [
      { id: 1, name: '停用', key: 'sk-same', status: 'inactive' },
      { id: 2, name: '在用', key: 'sk-same', status: 'active' },
    ];
    const state: ToolConfigState = {
      toolId: 'codex',
      state: 'connected',
      keyFingerprint: fp('sk-same'),
      changedOutside: false,
    };
    expect(configStateLine(state, keyFingerprints(keys), true)).toBe('已连接 VELMAR · 在用');
  });

  it('tools that cannot be configured show no line; a failed read shows none and no error', async () => {
    const { bridge, store } = frame('overview');
    bridge
      .returns('get_tool_statuses', [toolStatus('openclaw')])
      .returns('get_tool_config_states', [
        { toolId: 'openclaw', state: 'other', keyFingerprint: null, changedOutside: false },
      ]);
    await store.tools.loadTools();
    await settle();
    expect(document.querySelector('.tool-config')).toBeNull();
    bridge.rejects('get_tool_config_states', '读取失败');
    store.update({
      configStates: [{ toolId: 'x', state: 'other', keyFingerprint: null, changedOutside: false }],
    });
    await store.tools.loadTools();
    await settle();
    expect(store.get()).toMatchObject({ configStates: [], errorText: '' });
  });

  it.each([
    ['empty', ''],
    ['one block', 'abc'],
    ['55 bytes', 'a'.repeat(55)],
    ['56 bytes: the length spills into a second block', 'a'.repeat(56)],
    ['64 bytes', 'b'.repeat(64)],
    ['many blocks', 'c'.repeat(1000)],
    ['multi-byte characters', 'sk-密钥-ü'],
  ])('SHA-256: %s', (_case, text) => expect(sha256Hex(text)).toBe(fp(text)));
});

describe('"断开 VELMAR"', () => {
  const fp = (secret: string) => createHash('sha256').update(secret, 'utf8').digest('hex');
  const QUESTION =
    '断开 VELMAR 将从 ~/.codex/config.toml 中移除本应用写入的配置，其他内容保持不变（文件会先备份）。确定断开？';
  const CONNECTED = {
    toolId: 'codex',
    state: 'connected',
    keyFingerprint: fp('sk-main-0001'),
    changedOutside: false,
  };

  async function overview(states: unknown[], confirmAnswer = true) {
    const env = frame('overview', confirmAnswer);
    env.bridge
      .returns('get_tool_statuses', [toolStatus('codex'), toolStatus('grok')])
      .returns('get_tool_config_states', states)
      .returns('get_overview', {})
      .returns('list_api_keys', []);
    await env.store.tools.loadTools();
    await settle();
    return env;
  }

  const openMenu = (toolName: string) => {
    fireEvent.click(button(`${toolName} 更多`));
    return screen.queryByRole('menuitem', { name: '断开 VELMAR' });
  };

  it('is offered only for a tool whose file points at the gateway', async () => {
    await overview([CONNECTED, { ...CONNECTED, toolId: 'grok', state: 'other' }]);
    expect(openMenu('grok 名')).toBeNull();
    fireEvent.click(button('关闭更多菜单'));
    expect(openMenu('codex 名')).not.toBeNull();
  });

  it.each([
    [
      'names what it left because it was changed elsewhere',
      { details: '以下项在应用外修改过，未改动：model', message: `已断开 VELMAR：${TARGET}` },
      `已断开 VELMAR：${SHOWN}。以下项在应用外修改过，未改动：model`,
    ],
    [
      'says when the file went',
      { details: null, message: `已断开 VELMAR，并移除了只含 VELMAR 配置的文件：${TARGET}` },
      `已断开 VELMAR，并移除了只含 VELMAR 配置的文件：${SHOWN}`,
    ],
  ])('after the question naming the file, %s, and offers "撤销"', async (_case, result, banner) => {
    const { bridge, confirm } = await overview([CONNECTED]);
    bridge
      .returns('disconnect_tool', { ...result, changedFiles: [TARGET] })
      .returns('undo_config_write', {
        message: `已恢复配置：${TARGET}`,
        details: null,
        changedFiles: [TARGET],
      });
    fireEvent.click(openMenu('codex 名') as HTMLElement);
    await settle();
    expect(confirm).toHaveBeenCalledWith(QUESTION);
    expect(bridge.calls.filter((c) => c.name === 'disconnect_tool').map((c) => c.args)).toEqual([
      { toolId: 'codex' },
    ]);
    expect(screen.getByRole('status').querySelector('.banner-text')?.textContent).toBe(banner);
    const states = () => bridge.names().filter((n) => n === 'get_tool_config_states').length;
    const before = states();
    fireEvent.click(button('撤销'));
    await settle();
    expect(bridge.calls.filter((c) => c.name === 'undo_config_write').map((c) => c.args)).toEqual([
      { toolId: 'codex', confirmedRemoval: false },
    ]);
    expect(states()).toBe(before + 1);
  });

  it('does nothing when the question is declined', async () => {
    const { bridge } = await overview([CONNECTED], false);
    fireEvent.click(openMenu('codex 名') as HTMLElement);
    await settle();
    expect(bridge.names()).not.toContain('disconnect_tool');
  });
});
