import { describe, expect, it, vi } from 'vitest';
import { AppStore } from '../../src/store';
import { changeKeyGroup, deleteKey, toggleKeyStatus } from '../../src/store/accountActions';
import type { ToolStatus } from '../../src/types';
import { FakeBridge, settle } from './fakeBridge';

function tool(id: string, patch: Partial<ToolStatus> = {}): ToolStatus {
  return {
    id,
    name: id,
    installed: true,
    version: '1.0.0',
    executablePath: `/usr/bin/${id}`,
    supportsInstall: !id.endsWith('-desktop'),
    supportsConfig: ['codex', 'claude', 'grok', 'opencode', 'pi'].includes(id),
    ...patch,
  };
}

function setup(confirmAnswer = true) {
  const bridge = new FakeBridge().install();
  const confirm = vi.fn(() => confirmAnswer);
  const store = new AppStore({
    storage: window.localStorage,
    root: document.documentElement,
    confirm,
  });
  return { bridge, store, confirm };
}

const ALICE = { username: 'alice', email: 'alice@example.com' };
const OVERVIEW = { profile: { balance: 3 }, keys: { total: 1 }, usage: {} };
const KEYS = { items: [{ id: 1, name: 'k' }] };

describe('start-up', () => {
  it('loads the tools and restores the session at the same time, then loads the account data', async () => {
    const { bridge, store } = setup();
    const started = store.start();
    await settle();
    // The native side takes the language before anything else is asked of it.
    expect(bridge.calls[0]).toEqual({ name: 'set_language', args: { language: 'system' } });
    expect(bridge.waiting().sort()).toEqual(['get_tool_statuses', 'restore_session']);
    expect(store.get().phase).toBe('loading');

    bridge.answer('restore_session', ALICE);
    await settle();
    expect(store.get().phase).toBe('ready');
    expect(store.get().user).toEqual(ALICE);
    // Overview and keys are asked together, the tools still loading.
    expect(bridge.waiting().sort()).toEqual(['get_overview', 'get_tool_statuses', 'list_api_keys']);
    expect(bridge.calls.find((c) => c.name === 'list_api_keys')?.args).toEqual({
      page: 1,
      pageSize: 100,
    });

    bridge.answer('get_overview', OVERVIEW);
    bridge.answer('list_api_keys', KEYS);
    bridge.answer('get_tool_statuses', [tool('codex')]);
    await started;
    expect(store.get().overview).toEqual(OVERVIEW);
    expect(store.get().keys).toEqual(KEYS.items);
    expect(store.get().tools.map((t) => t.id)).toEqual(['codex']);
    // Nothing stored: the desktop's theme (light where it says nothing), and the choice kept.
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    expect(window.localStorage.getItem('velmar-theme')).toBe('system');
  });

  it.each([
    ['a user', ALICE, 'ready', ''],
    ['null', null, 'guest', ''],
  ])('a restore answering %s goes to %s', async (_case, answer, phase, error) => {
    const { bridge, store } = setup();
    bridge.returns('get_tool_statuses', []).returns('restore_session', answer);
    bridge.returns('get_overview', OVERVIEW).returns('list_api_keys', []);
    await store.start();
    expect(store.get().phase).toBe(phase);
    expect(store.get().errorText).toBe(error);
  });

  it('a failed restore shows the recover-error screen with the failure text', async () => {
    const { bridge, store } = setup();
    bridge.returns('get_tool_statuses', []).rejects('restore_session', '读取会话失败：locked');
    await store.start();
    expect(store.get().phase).toBe('recover-error');
    expect(store.get().errorText).toBe('读取会话失败：locked');
    expect(bridge.names()).not.toContain('get_overview');
  });

  it('a failed tool load shows its text and does not stop the restore', async () => {
    const { bridge, store } = setup();
    bridge.rejects('get_tool_statuses', '本机工具检测失败：worker');
    bridge.returns('restore_session', null);
    await store.start();
    expect(store.get().phase).toBe('guest');
    expect(store.get().errorText).toBe('本机工具检测失败：worker');
  });
});

describe('restore guard', () => {
  it.each([
    ['first answers last', ['second', 'first']],
    ['first answers first', ['first', 'second']],
  ])('"重试" twice: only the newest restore decides (%s)', async (_case, order) => {
    const { bridge, store } = setup();
    store.update({ phase: 'recover-error', errorText: 'old' });
    const first = store.session.restore();
    const second = store.session.restore();
    expect(store.get().restoreSequence).toBe(2);
    expect(store.get().errorText).toBe('');
    for (const which of order) {
      if (which === 'first') bridge.answer('restore_session', ALICE, 'oldest');
      else bridge.fail('restore_session', '无法连接 VELMAR：timeout', 'newest');
      await settle();
    }
    await Promise.all([first, second]);
    expect(store.get().phase).toBe('recover-error');
    expect(store.get().errorText).toBe('无法连接 VELMAR：timeout');
    expect(store.get().user).toBeNull();
    expect(bridge.names()).not.toContain('get_overview');
  });

  it('"重新登录" goes to sign-in and keeps the error text', async () => {
    const { bridge, store } = setup();
    bridge.rejects('restore_session', '读取会话失败：x');
    await store.session.restore();
    store.session.toSignIn();
    expect(store.get().phase).toBe('guest');
    expect(store.get().errorText).toBe('读取会话失败：x');
  });
});

describe('account data load', () => {
  it.each([
    ['overview fails', '无法连接 VELMAR：a', null, '无法连接 VELMAR：a'],
    ['keys fail', null, '无法连接 VELMAR：b', '无法连接 VELMAR：b'],
    [
      'both fail: the overview text',
      '无法连接 VELMAR：a',
      '无法连接 VELMAR：b',
      '无法连接 VELMAR：a',
    ],
  ])('%s: neither is replaced', async (_case, overviewError, keysError, shown) => {
    const { bridge, store } = setup();
    store.update({ phase: 'ready', overview: { old: true }, keys: ['old'] });
    if (overviewError) bridge.rejects('get_overview', overviewError);
    else bridge.returns('get_overview', OVERVIEW);
    if (keysError) bridge.rejects('list_api_keys', keysError);
    else bridge.returns('list_api_keys', KEYS);
    await store.account.loadData();
    expect(store.get().overview).toEqual({ old: true });
    expect(store.get().keys).toEqual(['old']);
    expect(store.get().errorText).toBe(shown);
  });

  it('answers that arrive after sign-out are dropped', async () => {
    const { bridge, store } = setup();
    bridge.returns('logout_local', null);
    const loading = store.session.enterReady(ALICE);
    await store.session.signOut();
    bridge.answer('get_overview', OVERVIEW);
    bridge.answer('list_api_keys', KEYS);
    await loading;
    expect(store.get().phase).toBe('guest');
    expect(store.get().overview).toBeNull();
    expect(store.get().keys).toEqual([]);
  });
});

describe('sign-out', () => {
  it('clears the account and returns to sign-in on the overview page', async () => {
    const { bridge, store } = setup();
    bridge.returns('logout_local', null);
    store.update({ phase: 'ready', user: ALICE, overview: OVERVIEW, keys: [1], page: 'settings' });
    await store.session.signOut();
    const s = store.get();
    expect([s.phase, s.user, s.overview, s.keys, s.page]).toEqual([
      'guest',
      null,
      null,
      [],
      'overview',
    ]);
  });

  it('a failed sign-out changes nothing and shows nothing', async () => {
    const { bridge, store } = setup();
    bridge.rejects('logout_local', '清除会话失败：x');
    store.update({ phase: 'ready', user: ALICE, page: 'settings' });
    const before = store.get();
    await store.session.signOut();
    expect(store.get()).toEqual(before);
  });
});

describe('refresh', () => {
  it('clears the error, reloads account data and tools together, and ignores a second press', async () => {
    const { bridge, store } = setup();
    store.update({ phase: 'ready', errorText: 'old' });
    const first = store.refresh();
    expect(store.get().refreshing).toBe(true);
    expect(store.get().errorText).toBe('');
    await store.refresh();
    await settle();
    expect(bridge.waiting().sort()).toEqual(['get_overview', 'get_tool_statuses', 'list_api_keys']);
    bridge.answer('get_overview', OVERVIEW);
    bridge.answer('list_api_keys', []);
    await settle();
    expect(store.get().refreshing).toBe(true);
    bridge.answer('get_tool_statuses', [tool('pi')]);
    await first;
    expect(store.get().refreshing).toBe(false);
    expect(store.get().tools.map((t) => t.id)).toEqual(['pi']);
  });
});

describe('the tool list from memory, then confirmed', () => {
  const remembered = (id: string, checking: boolean, patch: Partial<ToolStatus> = {}) => ({
    ...tool(id, patch),
    checking,
  });

  it('paints the remembered rows at once, unconfirmed, then the detection replaces them', async () => {
    const { bridge, store } = setup();
    bridge.on('get_remembered_tool_statuses', () => [
      remembered('codex', false, { version: '0.9.0' }),
      remembered('claude', true, { version: null }),
    ]);
    const started = store.start();
    await settle();
    // Both were asked; the memory answered before the detection.
    expect(bridge.names()).toContain('get_remembered_tool_statuses');
    expect(store.get()).toMatchObject({ toolsConfirmed: false, checkingTools: ['claude'] });
    expect(store.get().tools).toEqual([
      tool('codex', { version: '0.9.0' }),
      tool('claude', { version: null }),
    ]);
    bridge.answer('get_tool_statuses', [tool('codex', { version: '1.0.0' }), tool('claude')]);
    bridge.answer('restore_session', null);
    await started;
    expect(store.get()).toMatchObject({ toolsConfirmed: true, checkingTools: [] });
    expect(store.get().tools.map((t) => t.version)).toEqual(['1.0.0', '1.0.0']);
  });

  it('a memory answering after the detection is not shown', async () => {
    const { bridge, store } = setup();
    let answerMemory: (rows: unknown) => void = () => {};
    bridge.on(
      'get_remembered_tool_statuses',
      () => new Promise((resolve) => (answerMemory = resolve)),
    );
    store.update({ phase: 'ready' });
    const loading = store.tools.loadTools({ remembered: true });
    await settle();
    bridge.answer('get_tool_statuses', [tool('pi')]);
    await loading;
    answerMemory([remembered('codex', false)]);
    await settle();
    expect(store.get().tools.map((t) => t.id)).toEqual(['pi']);
    expect(store.get().toolsConfirmed).toBe(true);
  });

  it('a failed detection keeps the last confirmed list, or leaves remembered rows waiting', async () => {
    const { bridge, store } = setup();
    bridge.on('get_remembered_tool_statuses', () => [remembered('codex', false)]);
    let loading = store.tools.loadTools({ remembered: true });
    await settle();
    bridge.fail('get_tool_statuses', '本机工具检测失败：中断');
    await loading;
    expect(store.get()).toMatchObject({
      toolsConfirmed: false,
      errorText: '本机工具检测失败：中断',
    });

    store.update({ tools: [tool('pi')], toolsConfirmed: true, errorText: '' });
    loading = store.tools.loadTools({ remembered: true });
    await settle();
    expect(store.get().toolsConfirmed).toBe(false);
    bridge.fail('get_tool_statuses', '本机工具检测失败：中断');
    await loading;
    expect(store.get().tools.map((t) => t.id)).toEqual(['pi']);
    expect(store.get().toolsConfirmed).toBe(true);
  });

  it('after an install only the detection counts', async () => {
    const { bridge, store } = setup();
    bridge.on('get_remembered_tool_statuses', () => [
      remembered('codex', false, { installed: false }),
    ]);
    store.update({
      phase: 'ready',
      tools: [tool('codex', { installed: false })],
      toolsConfirmed: true,
    });
    const installing = store.tools.install(tool('codex', { installed: false }));
    await settle();
    bridge.answer('install_tool', {
      message: 'Codex 命令行 安装完成',
      details: null,
      changedFiles: [],
    });
    await settle();
    expect(store.get().toolsConfirmed).toBe(true);
    bridge.answer('get_tool_statuses', [tool('codex')]);
    await installing;
    expect(bridge.names()).not.toContain('get_remembered_tool_statuses');
    expect(store.get().tools).toEqual([tool('codex')]);
  });
});

describe('install', () => {
  it('asks first; a declined question calls nothing and leaves the banners', async () => {
    const { bridge, store, confirm } = setup(false);
    store.update({ errorText: 'e', successText: 's' });
    await store.tools.install(tool('codex', { name: 'Codex 命令行', installed: false }));
    expect(confirm).toHaveBeenCalledWith(
      '确定安装 Codex 命令行？安装器将运行官方 npm 包安装命令。',
    );
    expect(bridge.calls).toEqual([]);
    expect(store.get()).toMatchObject({ errorText: 'e', successText: 's', busy: false });
  });

  it('success: busy while it runs, shows the message and reloads the tools', async () => {
    const { bridge, store } = setup();
    store.update({ errorText: 'old' });
    const running = store.tools.install(tool('codex', { installed: false }));
    expect(store.get()).toMatchObject({ busy: true, errorText: '' });
    await settle();
    expect(bridge.calls[0]).toEqual({ name: 'install_tool', args: { toolId: 'codex' } });
    bridge.answer('install_tool', {
      message: 'Codex 命令行 安装完成',
      details: null,
      changedFiles: [],
    });
    await settle();
    expect(store.get().busy).toBe(true); // still waiting for the tool reload
    bridge.answer('get_tool_statuses', [tool('codex')]);
    await running;
    expect(store.get()).toMatchObject({ busy: false, successText: 'Codex 命令行 安装完成' });
    expect(store.get().tools[0]?.installed).toBe(true);
  });

  it('failure: shows the text, keeps the tools and ends busy', async () => {
    const { bridge, store } = setup();
    bridge.rejects('install_tool', 'Codex 命令行 安装失败：npm ERR');
    await store.tools.install(tool('codex', { installed: false }));
    expect(store.get()).toMatchObject({ busy: false, errorText: 'Codex 命令行 安装失败：npm ERR' });
    expect(bridge.names()).toEqual(['install_tool']);
  });

  it('while one action runs, install and launch do nothing', async () => {
    const { bridge, store, confirm } = setup();
    const running = store.tools.install(tool('codex', { installed: false }));
    await store.tools.install(tool('pi', { installed: false }));
    await store.tools.launch(tool('claude'));
    await store.tools.launch(tool('claude-desktop'));
    expect(confirm).toHaveBeenCalledTimes(1);
    expect(bridge.names()).toEqual(['install_tool']);
    bridge.fail('install_tool', 'x');
    await running;
  });
});

describe('launch', () => {
  it('a desktop app starts directly with only its id; success says it started', async () => {
    const { bridge, store } = setup();
    bridge.returns('launch_tool', null);
    store.update({ errorText: 'old' });
    await store.tools.launch(tool('chatgpt-desktop'));
    expect(bridge.calls).toEqual([{ name: 'launch_tool', args: { toolId: 'chatgpt-desktop' } }]);
    expect(store.get()).toMatchObject({
      errorText: '',
      successText: '已启动 chatgpt-desktop',
      dialog: null,
    });
  });

  it('a desktop app that fails to start shows the text', async () => {
    const { bridge, store } = setup();
    bridge.rejects('launch_tool', '启动 Claude 桌面版 失败：x');
    await store.tools.launch(tool('claude-desktop'));
    expect(store.get().errorText).toBe('启动 Claude 桌面版 失败：x');
  });

  it('a command-line tool opens the launch dialog with the proposed folder', async () => {
    const { bridge, store } = setup();
    bridge.returns('default_tool_directory', '/home/u/');
    const codex = tool('codex');
    await store.tools.launch(codex);
    expect(bridge.names()).toEqual(['default_tool_directory']);
    expect(store.get().dialog).toEqual({ kind: 'launch', tool: codex, directory: '/home/u/' });
  });

  it('no proposed folder: the text shows and no dialog opens', async () => {
    const { bridge, store } = setup();
    bridge.rejects('default_tool_directory', '无法访问工作目录：x');
    await store.tools.launch(tool('codex'));
    expect(store.get()).toMatchObject({ errorText: '无法访问工作目录：x', dialog: null });
  });
});

// The one busy mechanism every call the user starts runs through.
describe('busy mechanism', () => {
  const never = () => new Promise<void>(() => {});
  const failing = (text: string) => () => Promise.reject(text);

  it('a frame action waits for no other; a shared one runs beside it', async () => {
    const { store } = setup();
    store.update({ errorText: 'old' });
    void store.core.run({ frame: 'exclusive' }, never);
    expect(store.get()).toMatchObject({ busy: true, errorText: '' });
    expect(await store.core.run({ frame: 'exclusive' }, () => Promise.resolve())).toBe(false);
    expect(await store.core.run({ frame: 'guarded' }, () => Promise.resolve())).toBe(false);
    store.update({ errorText: 'kept' });
    expect(await store.core.run({ frame: 'shared' }, failing('密钥不存在（HTTP 404）'))).toBe(
      false,
    );
    expect(store.get()).toMatchObject({ busy: false, errorText: '密钥不存在（HTTP 404）' });
  });

  it('a guarded action leaves the error banner to its call', async () => {
    const { store } = setup();
    store.update({ errorText: 'old' });
    const done = store.core.run({ frame: 'guarded' }, () => Promise.resolve());
    expect(store.get()).toMatchObject({ busy: true, errorText: 'old' });
    expect(await done).toBe(true);
    expect(store.get()).toMatchObject({ busy: false, errorText: 'old' });
  });

  it("a dialog's call shows in the dialog; its failure stays out of the banner", async () => {
    const { store } = setup();
    store.update({ dialog: { kind: 'backups' } });
    const done = store.core.run(
      { dialog: 'compare', subject: 'codex/a.bak' },
      failing('备份不存在'),
    );
    expect(store.get().dialogCall).toEqual({
      running: 'compare',
      subject: 'codex/a.bak',
      error: '',
    });
    expect(store.get().busy).toBe(false);
    expect(await done).toBe(false);
    expect(store.get().dialogCall).toEqual({
      running: null,
      subject: 'codex/a.bak',
      error: '备份不存在',
    });
    expect(store.get().errorText).toBe('');
  });

  it('a dialog closed while its call runs leaves the next dialog untouched', async () => {
    const { store } = setup();
    store.update({ dialog: { kind: 'backups' } });
    let fail: (reason: unknown) => void = () => {};
    const done = store.core.run(
      { dialog: 'list' },
      () => new Promise<void>((_resolve, reject) => (fail = reject)),
    );
    store.update({ dialog: { kind: 'create-key' } });
    expect(store.get().dialogCall).toEqual({ running: null, subject: '', error: '' });
    fail('读取配置备份失败：x');
    await done;
    expect(store.get().dialogCall).toEqual({ running: null, subject: '', error: '' });
    expect(store.get().errorText).toBe('');
  });
});

// A banner tells of one action: the next action, another page or another
// language takes it away.
describe('banners', () => {
  const DISCONNECTED = {
    message: '已断开 VELMAR',
    details: null,
    changedFiles: ['/home/u/.codex/config.toml'],
  };

  async function disconnected() {
    const { bridge, store } = setup();
    bridge.returns('disconnect_tool', DISCONNECTED).returns('get_tool_config_states', []);
    store.update({ phase: 'ready', errorText: '旧错误' });
    await store.configuration.disconnect(tool('codex'));
    expect(store.get()).toMatchObject({
      successText: '已断开 VELMAR',
      undo: { toolId: 'codex' },
      errorText: '',
    });
    return { bridge, store };
  }

  it('another page takes both banners and the undo away; the same page keeps them', async () => {
    const { store } = await disconnected();
    store.update({ errorText: '读取失败' });
    store.setPage('overview');
    expect(store.get()).toMatchObject({ successText: '已断开 VELMAR', errorText: '读取失败' });
    store.setPage('keys');
    expect(store.get()).toMatchObject({ successText: '', errorText: '', undo: null });
  });

  it.each([
    [
      'a key deletion',
      async (store: AppStore) => deleteKey(store, { id: 7, name: 'ci' }, 'ci'),
      '已删除密钥“ci”',
    ],
    [
      'a group change',
      async (store: AppStore) => changeKeyGroup(store, { id: 7, name: 'ci' }, 2, '专线'),
      '已将密钥“ci”移到分组“专线”',
    ],
    [
      'a status change',
      async (store: AppStore) => toggleKeyStatus(store, { id: 7, status: 'inactive' }),
      '已启用密钥“密钥 7”',
    ],
  ])('%s shows its own banner, not the undo of the one before', async (_case, act, text) => {
    const { bridge, store } = await disconnected();
    bridge
      .returns('delete_api_key', null)
      .returns('update_api_key', {})
      .returns('get_overview', {})
      .returns('list_api_keys', []);
    await act(store);
    expect(store.get()).toMatchObject({ successText: text, undo: null, errorText: '' });
  });

  it('a failed next action leaves only its failure', async () => {
    const { bridge, store } = await disconnected();
    bridge.rejects('delete_api_key', '密钥不存在（HTTP 404）');
    await deleteKey(store, { id: 7, name: 'ci' }, 'ci');
    expect(store.get()).toMatchObject({
      successText: '',
      undo: null,
      errorText: '密钥不存在（HTTP 404）',
    });
  });

  it("a launch's banner replaces the last action's, and a refresh takes the banners away", async () => {
    const { bridge, store } = await disconnected();
    bridge.returns('launch_tool', null);
    await store.tools.launch(tool('chatgpt-desktop'));
    expect(store.get().undo).toBeNull();
    expect(store.get().successText).toMatch(/^已启动 /);
    store.update({ successText: '旧消息', errorText: '旧错误' });
    bridge
      .returns('get_overview', {})
      .returns('list_api_keys', [])
      .returns('get_spend_history', { days: [] })
      .returns('get_remembered_tool_statuses', [])
      .returns('get_tool_statuses', []);
    await store.refresh();
    expect(store.get()).toMatchObject({ successText: '', errorText: '' });
  });

  it('another language takes the banners away: their texts are in the old one', async () => {
    const { bridge, store } = await disconnected();
    bridge
      .returns('set_language', { language: 'en' })
      .returns('get_remembered_tool_statuses', [])
      .returns('get_tool_statuses', []);
    store.update({ errorText: '旧错误' });
    await store.setLanguage('en');
    expect(store.get()).toMatchObject({ successText: '', errorText: '', undo: null });
    bridge.returns('set_language', { language: 'zh' });
    await store.setLanguage('zh');
  });

  it("the banner's own undo keeps the banners until it answers", async () => {
    const { bridge, store } = await disconnected();
    bridge.on('undo_config_write', () => new Promise(() => {}));
    void store.configuration.undoConfigure();
    expect(store.get()).toMatchObject({ successText: '已断开 VELMAR', busy: true });
  });
});
