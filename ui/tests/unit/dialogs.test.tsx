import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/preact';
import { describe, expect, it, vi } from 'vitest';
import { Dialogs } from '../../src/dialogs/Dialogs';
import { configTarget, defaultModel } from '../../src/domain/catalogue';
import { loadTexts, selectLanguage } from '../../src/i18n';
import { SettingsPage } from '../../src/pages/SettingsPage';
import { AppStore } from '../../src/store';
import type { OpenDialog, ToolStatus } from '../../src/types';
import { FakeBridge, settle } from './fakeBridge';

function tool(id: string): ToolStatus {
  return {
    id,
    name: `${id} 名`,
    installed: true,
    version: '1.0.0',
    executablePath: '/x',
    supportsInstall: !id.endsWith('-desktop'),
    supportsConfig: true,
  };
}

const KEYS = [
  { id: 1, name: 'main', key: 'sk-main-00000001', status: 'active' },
  { id: 2, name: 'off', key: 'sk-off-000000002', status: 'inactive' },
  { id: 3, api_key: 'sk-third-0000003' },
];

function open(dialog: OpenDialog | null, keys: unknown[] = KEYS) {
  const bridge = new FakeBridge().install();
  const store = new AppStore({
    storage: undefined,
    root: document.documentElement,
    confirm: () => true,
  });
  store.update({ phase: 'ready', keys, dialog });
  const view = render(<Dialogs store={store} state={store.get()} />);
  store.subscribe(() => view.rerender(<Dialogs store={store} state={store.get()} />));
  return { bridge, store };
}

// A preview's fileToken: a digest of the file it read.
const TOKEN = 'a'.repeat(64);

const byName = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const keyField = () => document.querySelector('input[autocomplete="off"].mono') as HTMLInputElement;
const modelField = () => document.querySelector('input[list]') as HTMLInputElement | null;
const checkbox = () => screen.getByRole('checkbox') as HTMLInputElement;

describe('configure dialog: defaults', () => {
  it.each([
    ['codex', 'gpt-5.6', '~/.codex/config.toml'],
    ['claude', 'claude-opus-5', '~/.claude/settings.json'],
    ['grok', 'grok-4.6', '~/.grok/config.toml'],
    ['opencode', 'gpt-5.6', '~/.config/opencode/opencode.json'],
    ['pi', 'gpt-5.6', '~/.pi/agent/models.json'],
    ['chatgpt-desktop', 'gpt-5.6', '~/.codex/config.toml'],
  ])('%s: model %s, target %s', (id, model, target) => {
    expect([defaultModel(id), configTarget(id)]).toEqual([model, target]);
  });

  it('offers the active keys with values and proposes the first', () => {
    open({ kind: 'configure', tool: tool('codex') });
    const select = document.querySelector('select')!;
    expect([...select.options].map((o) => o.textContent)).toEqual(['main', '密钥 3']);
    expect(keyField().value).toBe('sk-main-00000001');
    expect(keyField().type).toBe('password');
    fireEvent.click(byName('显示或隐藏密钥'));
    expect(keyField().type).toBe('text');
    expect(screen.getByText('~/.codex/config.toml')).toBeTruthy();
    expect(modelField()?.value).toBe('gpt-5.6');
  });

  it('without saved values: no drop-down and an empty key field', () => {
    open({ kind: 'configure', tool: tool('codex') }, [{ id: 1, name: 'x', status: 'active' }]);
    expect(document.querySelector('select')).toBeNull();
    expect(keyField().value).toBe('');
    expect(byName('测试连接').disabled).toBe(true);
  });

  it('a typed key adds "手动输入" carrying it', () => {
    open({ kind: 'configure', tool: tool('codex') });
    fireEvent.input(keyField(), { target: { value: 'sk-typed-123' } });
    const select = document.querySelector('select')!;
    expect([...select.options].map((o) => [o.textContent, o.value])).toEqual([
      ['手动输入', 'sk-typed-123'],
      ['main', 'sk-main-00000001'],
      ['密钥 3', 'sk-third-0000003'],
    ]);
    fireEvent.change(select, { target: { value: 'sk-third-0000003' } });
    expect(keyField().value).toBe('sk-third-0000003');
  });
});

describe('configure dialog: enablement', () => {
  it.each([
    ['7 characters', '  1234567  ', true],
    ['8 characters', '  12345678  ', false],
  ])('"测试连接" with %s disabled: %s', (_case, key, disabled) => {
    open({ kind: 'configure', tool: tool('codex') }, []);
    fireEvent.input(keyField(), { target: { value: key } });
    expect(byName('测试连接').disabled).toBe(disabled);
  });

  async function tested(id: string, models: string[]) {
    const env = open({ kind: 'configure', tool: tool(id) });
    env.bridge.returns('test_tool_connection', { message: 'VELMAR 连接与密钥验证成功', models });
    fireEvent.click(byName('测试连接'));
    await settle();
    return env;
  }

  it('testing sends the key as typed and offers the models as suggestions', async () => {
    const { bridge } = await tested('codex', ['gpt-5.6', 'gpt-5.6-mini']);
    expect(bridge.calls[0]).toEqual({
      name: 'test_tool_connection',
      args: { toolId: 'codex', apiKey: 'sk-main-00000001' },
    });
    const options = [...document.querySelectorAll('datalist option')].map(
      (o) => (o as HTMLOptionElement).value,
    );
    expect(options).toEqual(['gpt-5.6', 'gpt-5.6-mini']);
    expect(screen.getByText('VELMAR 连接与密钥验证成功')).toBeTruthy();
  });

  it.each([
    ['model listed, box ticked', 'codex', ['gpt-5.6'], true, null, false],
    ['model listed, box not ticked', 'codex', ['gpt-5.6'], false, null, true],
    [
      'model missing from the list',
      'codex',
      ['o9'],
      true,
      'VELMAR 连接与密钥验证成功，请选择此 Key 可用的模型',
      true,
    ],
    ['claude needs no model field', 'claude', ['o9'], true, 'VELMAR 连接与密钥验证成功', false],
  ])('%s', async (_case, id, models, tick, line, disabled) => {
    await tested(id, models);
    if (tick) fireEvent.click(checkbox());
    if (line) expect(document.querySelector('.probe-line')?.textContent).toBe(line);
    expect(modelField() === null).toBe(id === 'claude');
    expect(byName('写入配置').disabled).toBe(disabled);
  });

  it('a model the key may not use is a caution, not a success; the models are offered at once', async () => {
    await tested('codex', ['o9', 'o9-mini']);
    fireEvent.click(checkbox());
    expect(document.querySelector('.success-line')).toBeNull();
    expect(document.querySelector('.caution-line')?.textContent).toBe(
      'VELMAR 连接与密钥验证成功，请选择此 Key 可用的模型',
    );
    const offered = screen.getByRole('combobox', {
      name: '此 Key 可用的模型',
    }) as HTMLSelectElement;
    expect([...offered.options].map((o) => o.textContent)).toEqual(['选择模型…', 'o9', 'o9-mini']);
    expect(offered.value).toBe('');
    fireEvent.change(offered, { target: { value: 'o9-mini' } });
    expect(modelField()!.value).toBe('o9-mini');
    expect(document.querySelector('.caution-line')).toBeNull();
    expect(document.querySelector('.success-line')?.textContent).toBe('VELMAR 连接与密钥验证成功');
    expect(byName('写入配置').disabled).toBe(false);
  });

  it('no model list before a test, and none for claude', async () => {
    open({ kind: 'configure', tool: tool('codex') });
    expect(screen.queryByRole('combobox', { name: '此 Key 可用的模型' })).toBeNull();
    cleanup();
    await tested('claude', ['o9']);
    expect(screen.queryByRole('combobox', { name: '此 Key 可用的模型' })).toBeNull();
  });

  it('typing a listed model (with blanks) makes the missing-model case acceptable', async () => {
    await tested('codex', ['o9']);
    fireEvent.click(checkbox());
    fireEvent.input(modelField()!, { target: { value: ' o9 ' } });
    expect(document.querySelector('.success-line')?.textContent).toBe('VELMAR 连接与密钥验证成功');
    expect(byName('写入配置').disabled).toBe(false);
  });

  it('editing the key clears the test result', async () => {
    await tested('codex', ['gpt-5.6']);
    fireEvent.click(checkbox());
    expect(byName('写入配置').disabled).toBe(false);
    fireEvent.input(keyField(), { target: { value: 'sk-main-000000019' } });
    expect(document.querySelector('.success-line')).toBeNull();
    expect(byName('写入配置').disabled).toBe(true);
  });

  it('a failed test shows its text in the dialog', async () => {
    const { bridge, store } = open({ kind: 'configure', tool: tool('codex') });
    bridge.rejects('test_tool_connection', '网关认证或模型查询失败（HTTP 401）');
    fireEvent.click(byName('测试连接'));
    await settle();
    expect(document.querySelector('.error-line')?.textContent).toBe(
      '网关认证或模型查询失败（HTTP 401）',
    );
    expect(store.get().errorText).toBe('');
  });

  it('locked while testing: fields, buttons and close requests', async () => {
    const { store } = open({ kind: 'configure', tool: tool('codex') });
    fireEvent.click(byName('测试连接'));
    await settle();
    expect([keyField().disabled, modelField()!.disabled, checkbox().disabled]).toEqual([
      true,
      true,
      true,
    ]);
    expect(byName('取消').disabled).toBe(true);
    fireEvent.click(byName('关闭'));
    expect(store.get().dialog).not.toBeNull();
  });

  it('writing: the key and model as typed; the banner names the files', async () => {
    const { bridge, store } = await tested('claude', ['x']);
    fireEvent.click(checkbox());
    bridge.returns('configure_tool', {
      message: 'Claude Code 已配置',
      details: null,
      changedFiles: ['/home/a/.claude/settings.json', '/home/a/.claude.json'],
    });
    fireEvent.submit(byName('写入配置').closest('form')!);
    await settle();
    expect(bridge.calls.find((c) => c.name === 'configure_tool')).toEqual({
      name: 'configure_tool',
      args: { toolId: 'claude', apiKey: 'sk-main-00000001', model: 'claude-opus-5' },
    });
    expect(store.get().successText).toBe(
      'Claude Code 已配置：~/.claude/settings.json、~/.claude.json',
    );
    expect(store.get().dialog).toBeNull();
  });

  it('once tested, the change the write would make is shown, folded and masked as sent', async () => {
    const { bridge } = open({ kind: 'configure', tool: tool('codex') });
    bridge.returns('test_tool_connection', {
      message: 'VELMAR 连接与密钥验证成功',
      models: ['gpt-5.6'],
    });
    const before = [
      '# mine',
      ...Array.from({ length: 10 }, (_, i) => `k${i} = ${i}`),
      'model = "o3"',
    ];
    const after = [
      ...before.slice(0, -1),
      'model = "gpt-5.6"',
      'experimental_bearer_token = "••••••••"',
    ];
    bridge.returns('preview_config_write', {
      target: '/home/a/.codex/config.toml',
      current: `${before.join('\n')}\n`,
      next: `${after.join('\n')}\n`,
      fileToken: TOKEN,
    });
    expect(screen.queryByRole('region', { name: '将要写入的更改' })).toBeNull();
    fireEvent.click(byName('测试连接'));
    await settle();
    const diff = await waitFor(() => screen.getByLabelText('将要写入的更改', { selector: 'pre' }));
    expect([...diff.querySelectorAll('.diff-line')].map((l) => l.textContent)).toEqual([
      '⋯8 行未改变',
      ' k7 = 7',
      ' k8 = 8',
      ' k9 = 9',
      '−model = "o3"',
      '+model = "gpt-5.6"',
      '+experimental_bearer_token = "••••••••"',
    ]);
    expect(bridge.calls.filter((c) => c.name === 'preview_config_write')).toEqual([
      {
        name: 'preview_config_write',
        args: { toolId: 'codex', apiKey: 'sk-main-00000001', model: 'gpt-5.6' },
      },
    ]);
  });

  it('a file the write would refuse shows its refusal; the write stays possible and the error line empty', async () => {
    const { bridge } = await tested('codex', ['gpt-5.6']);
    bridge.rejects('preview_config_write', '现有配置不是普通文件，未进行覆盖');
    fireEvent.input(modelField()!, { target: { value: 'gpt-5.6 ' } });
    const section = await waitFor(() => screen.getByRole('region', { name: '将要写入的更改' }));
    await waitFor(() =>
      expect(section.querySelector('.warning-line')?.textContent).toBe(
        '现有配置不是普通文件，未进行覆盖',
      ),
    );
    expect(document.querySelector('.error-line')).toBeNull();
    fireEvent.click(checkbox());
    expect(byName('写入配置').disabled).toBe(false);
  });

  it('a new file is said to be new, and an unchanged one unchanged', async () => {
    const { bridge } = await tested('codex', ['gpt-5.6']);
    bridge.returns('preview_config_write', {
      target: '/t',
      current: null,
      next: 'a = 1\n',
      fileToken: 'none',
    });
    fireEvent.input(modelField()!, { target: { value: 'gpt-5.6  ' } });
    await waitFor(() => expect(screen.getByText('当前没有配置文件，将新建')).toBeTruthy());
    bridge.returns('preview_config_write', {
      target: '/t',
      current: 'a = 1\n',
      next: 'a = 1\n',
      fileToken: TOKEN,
    });
    fireEvent.input(modelField()!, { target: { value: 'gpt-5.6   ' } });
    await waitFor(() => expect(screen.getByText('写入后文件内容不变')).toBeTruthy());
  });

  // The dialog once the key passed the test and `preview` was shown.
  async function previewing(preview: Record<string, unknown>) {
    const env = open({ kind: 'configure', tool: tool('codex') });
    env.bridge.returns('test_tool_connection', {
      message: 'VELMAR 连接与密钥验证成功',
      models: ['gpt-5.6'],
    });
    env.bridge.returns('preview_config_write', { target: '/t', fileToken: TOKEN, ...preview });
    fireEvent.click(byName('测试连接'));
    const section = await waitFor(() => screen.getByRole('region', { name: '将要写入的更改' }));
    await waitFor(() => expect(section.textContent).not.toContain('正在计算…'));
    return { ...env, section };
  }

  // Ticks the box and makes the write, which succeeds.
  async function tickAndWrite(bridge: FakeBridge) {
    fireEvent.click(checkbox());
    bridge.returns('configure_tool', {
      message: 'VELMAR 配置已写入',
      details: null,
      changedFiles: ['/t'],
    });
    fireEvent.submit(byName('写入配置').closest('form')!);
    await settle();
  }

  it.each([
    ['the same text', 'a = 1\nb = 2\n', 'a = 1\nb = 2\n', '写入后文件内容不变'],
    ['CRLF only', 'a = 1\r\nb = 2', 'a = 1\nb = 2', '写入后仅行尾换行符或文件末尾的换行不同'],
    [
      'the final newline only',
      'a = 1\nb = 2\n',
      'a = 1\nb = 2',
      '写入后仅行尾换行符或文件末尾的换行不同',
    ],
    ['both', 'a = 1\r\nb = 2\r\n', 'a = 1\nb = 2', '写入后仅行尾换行符或文件末尾的换行不同'],
    [
      'a real change and CRLF',
      'a = 1\r\nb = 2\r\n',
      'a = 1\nb = 3',
      [' a = 1', '−b = 2', '+b = 3'],
    ],
  ])('%s: the preview says so', async (_case, current, next, shown) => {
    const { section } = await previewing({ current, next });
    if (typeof shown === 'string') {
      expect(section.querySelector('.hint')?.textContent).toBe(shown);
      expect(section.querySelector('pre')).toBeNull();
    } else {
      expect([...section.querySelectorAll('.diff-line')].map((l) => l.textContent)).toEqual(shown);
      expect(section.textContent).not.toContain('写入后仅行尾换行符或文件末尾的换行不同');
    }
  });

  it('the write carries the token of the preview shown', async () => {
    const { bridge } = await previewing({ current: 'a = 1\n', next: 'a = 2\n' });
    await tickAndWrite(bridge);
    expect(bridge.calls.find((c) => c.name === 'configure_tool')?.args).toEqual({
      toolId: 'codex',
      apiKey: 'sk-main-00000001',
      model: 'gpt-5.6',
      previewToken: TOKEN,
    });
  });

  it('a write refused because the file changed since: the preview is shown again and wants a fresh tick', async () => {
    const { bridge, store, section } = await previewing({ current: 'a = 1\n', next: 'a = 2\n' });
    fireEvent.click(checkbox());
    bridge.rejects('configure_tool', '配置文件在预览后已被修改，请查看新的更改');
    // The file as it is now: the next preview waits until the test answers it.
    let answerPreview: (answer: unknown) => void = () => undefined;
    bridge.on('preview_config_write', () => new Promise((resolve) => (answerPreview = resolve)));
    fireEvent.submit(byName('写入配置').closest('form')!);
    await settle();
    expect(store.get().errorText).toBe('配置文件在预览后已被修改，请查看新的更改');
    expect(store.get().dialog?.kind).toBe('configure');
    // Asked again, and until it is back the box can be neither ticked nor the write made.
    await waitFor(() =>
      expect(bridge.calls.filter((c) => c.name === 'preview_config_write')).toHaveLength(2),
    );
    expect(section.textContent).toContain('正在计算…');
    expect([checkbox().checked, checkbox().disabled, byName('写入配置').disabled]).toEqual([
      false,
      true,
      true,
    ]);

    answerPreview({
      target: '/t',
      current: 'a = 1\nmine = true\n',
      next: 'a = 2\nmine = true\n',
      fileToken: 'b'.repeat(64),
    });
    await waitFor(() =>
      expect([...section.querySelectorAll('.diff-line')].map((l) => l.textContent)).toEqual([
        '−a = 1',
        '+a = 2',
        ' mine = true',
      ]),
    );
    expect(checkbox().disabled).toBe(false);
    await tickAndWrite(bridge);
    expect(
      bridge.calls.filter((c) => c.name === 'configure_tool').map((c) => c.args.previewToken),
    ).toEqual([TOKEN, 'b'.repeat(64)]);
    expect(store.get().dialog).toBeNull();
  });

  it('a failed write shows in the banner and keeps the dialog', async () => {
    const { bridge, store } = await tested('codex', ['gpt-5.6']);
    fireEvent.click(checkbox());
    bridge.rejects('configure_tool', '写入配置失败：磁盘已满');
    fireEvent.submit(byName('写入配置').closest('form')!);
    await settle();
    expect(store.get().errorText).toBe('写入配置失败：磁盘已满');
    expect(store.get().dialog?.kind).toBe('configure');
    expect(byName('写入配置').disabled).toBe(false);
  });
});

describe('launch dialog', () => {
  it.each([
    ['codex', true],
    ['claude', true],
    ['grok', false],
    ['opencode', false],
  ])('%s: resume checkbox shown %s', (id, shown) => {
    open({ kind: 'launch', tool: tool(id), directory: '/home/a/' });
    expect(screen.queryByRole('checkbox', { name: '恢复此目录的上次会话' }) !== null).toBe(shown);
  });

  it('focuses the directory; a cancelled chooser keeps the typed text; errors stay inside', async () => {
    const { bridge, store } = open({ kind: 'launch', tool: tool('codex'), directory: '/home/a/' });
    const field = screen.getByRole('textbox') as HTMLInputElement;
    expect(document.activeElement).toBe(field);
    fireEvent.input(field, { target: { value: ' /srv/work ' } });
    bridge.returns('select_tool_directory', null);
    fireEvent.click(byName('选择工作目录'));
    await settle();
    expect(field.value).toBe(' /srv/work ');
    bridge.returns('select_tool_directory', '/srv/chosen');
    fireEvent.click(byName('选择工作目录'));
    await settle();
    expect(field.value).toBe('/srv/chosen');
    fireEvent.click(screen.getByRole('checkbox'));
    bridge.rejects('launch_tool', '打开终端失败：未找到可用的终端模拟器');
    fireEvent.submit(field.closest('form')!);
    await settle();
    expect(document.querySelector('.error-line')?.textContent).toBe(
      '打开终端失败：未找到可用的终端模拟器',
    );
    expect(store.get().errorText).toBe('');
    expect(bridge.calls.at(-1)).toEqual({
      name: 'launch_tool',
      args: { toolId: 'codex', workingDirectory: '/srv/chosen', resumePrevious: true },
    });
    bridge.returns('launch_tool', null);
    fireEvent.submit(field.closest('form')!);
    await settle();
    expect(store.get().dialog).toBeNull();
    expect(store.get().successText).toBe('已在终端中启动 codex 名');
  });

  it.each([
    ['zh', 'codex', '已在终端中启动 codex 名'],
    ['zh', 'chatgpt-desktop', '已启动 chatgpt-desktop 名'],
    ['en', 'codex', 'Started codex 名 in a terminal'],
    ['en', 'claude-desktop', 'Started claude-desktop 名'],
  ] as const)('a launch that worked says so (%s, %s)', async (language, id, text) => {
    await loadTexts(language);
    selectLanguage(language);
    const { bridge, store } = open(null);
    bridge.returns('launch_tool', null).returns('default_tool_directory', '/home/a/');
    store.update({ errorText: '旧错误' });
    await store.tools.launch(tool(id));
    await settle();
    if (store.get().dialog?.kind === 'launch') {
      fireEvent.submit(screen.getByRole('textbox').closest('form')!);
      await settle();
    }
    expect(store.get()).toMatchObject({ dialog: null, successText: text, errorText: '' });
  });

  it('a launch that failed says nothing of a start', async () => {
    const { bridge, store } = open(null);
    bridge.rejects('launch_tool', '无法启动 chatgpt-desktop 名');
    await store.tools.launch(tool('chatgpt-desktop'));
    await settle();
    expect(store.get()).toMatchObject({
      successText: '',
      errorText: '无法启动 chatgpt-desktop 名',
    });
  });

  it('a blank directory cannot be launched; other tools send resumePrevious false', async () => {
    const { bridge } = open({ kind: 'launch', tool: tool('grok'), directory: '  ' });
    expect(byName('启动').disabled).toBe(true);
    fireEvent.input(screen.getByRole('textbox'), { target: { value: '/w' } });
    bridge.returns('launch_tool', null);
    fireEvent.submit(screen.getByRole('textbox').closest('form')!);
    await settle();
    expect(bridge.calls[0]!.args).toEqual({
      toolId: 'grok',
      workingDirectory: '/w',
      resumePrevious: false,
    });
  });
});

describe('uninstall dialog', () => {
  it.each([
    ['chatgpt-desktop', '将打开系统应用管理或应用所在位置，请按系统提示完成卸载。'],
    ['codex', '确定卸载此工具？已有配置与备份将保留。'],
  ])('%s describes %s', (id, text) => {
    open({ kind: 'uninstall', tool: tool(id) });
    expect(screen.getByText(text)).toBeTruthy();
  });

  it('uninstalls, shows the message and reloads the tools', async () => {
    const { bridge, store } = open({ kind: 'uninstall', tool: tool('codex') });
    bridge.returns('uninstall_tool', { message: 'Codex 已卸载', details: null, changedFiles: [] });
    bridge.returns('get_tool_statuses', []);
    fireEvent.click(byName('卸载'));
    await settle();
    expect(bridge.names()).toEqual([
      'uninstall_tool',
      'get_tool_statuses',
      'get_tool_config_states',
    ]);
    expect(store.get()).toMatchObject({ successText: 'Codex 已卸载', dialog: null, busy: false });
  });

  it('while busy nothing can be pressed or closed; a failure keeps the dialog', async () => {
    const { bridge, store } = open({ kind: 'uninstall', tool: tool('codex') });
    fireEvent.click(byName('卸载'));
    await settle();
    expect([byName('取消').disabled, byName('卸载').disabled]).toEqual([true, true]);
    fireEvent.click(byName('关闭'));
    expect(store.get().dialog?.kind).toBe('uninstall');
    bridge.fail('uninstall_tool', '卸载失败：npm 退出码 1');
    await settle();
    expect(store.get().errorText).toBe('卸载失败：npm 退出码 1');
    expect(store.get().dialog?.kind).toBe('uninstall');
  });
});

// Every control is reachable by its visible caption: the captions are the
// names people (and tests driving the window) look for.
describe('dialog controls by their captions', () => {
  it.each([
    [
      'configure',
      { kind: 'configure', tool: tool('codex') },
      [
        ['账户密钥', 'SELECT'],
        ['API Key', 'INPUT'],
        ['默认模型', 'INPUT'],
        ['确认修改上述设置并保存密钥', 'INPUT'],
      ],
    ],
    [
      'launch',
      { kind: 'launch', tool: tool('codex'), directory: '/w' },
      [
        ['工作目录', 'INPUT'],
        ['恢复此目录的上次会话', 'INPUT'],
      ],
    ],
    [
      'create key',
      { kind: 'create-key' },
      [
        ['名称', 'INPUT'],
        ['额度上限（USD，可选）', 'INPUT'],
      ],
    ],
  ] as [string, OpenDialog, [string, string][]][])('%s', (_case, dialog, captions) => {
    open(dialog);
    for (const [caption, tag] of captions) {
      expect(screen.getByLabelText(caption).tagName).toBe(tag);
    }
  });

  it('the buttons by their texts and labels', () => {
    open({ kind: 'configure', tool: tool('codex') });
    for (const name of ['关闭', '显示或隐藏密钥', '测试连接', '取消', '写入配置']) {
      expect(byName(name)).toBeTruthy();
    }
    expect(byName('写入配置').type).toBe('submit');
  });
});

describe('settings page', () => {
  it('shows the rows, switches the theme and signs out', async () => {
    const bridge = new FakeBridge().install();
    const store = new AppStore({
      storage: window.localStorage,
      root: document.documentElement,
      confirm: vi.fn(),
    });
    store.update({ phase: 'ready', page: 'settings', user: { username: 'a' } });
    const view = render(<SettingsPage store={store} state={store.get()} />);
    store.subscribe(() => view.rerender(<SettingsPage store={store} state={store.get()} />));
    for (const text of [
      '主题',
      '服务地址',
      'https://api.velmar.ai',
      '系统凭据库',
      'JWT 不写入浏览器存储或本地数据库',
      '自动备份',
      '覆盖 AI 工具配置前保留原文件',
      '0.1.0 MVP',
    ]) {
      expect(screen.getByText(text)).toBeTruthy();
    }
    // Nothing stored: the theme follows the desktop.
    const themes = within(screen.getByRole('group', { name: '主题' }));
    expect(themes.getByRole('button', { name: '跟随系统' }).getAttribute('aria-pressed')).toBe(
      'true',
    );
    expect(byName('浅色主题').getAttribute('aria-pressed')).toBe('false');
    fireEvent.click(byName('深色主题'));
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect(window.localStorage.getItem('velmar-theme')).toBe('dark');
    expect(byName('深色主题').getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(themes.getByRole('button', { name: '跟随系统' }));
    expect(window.localStorage.getItem('velmar-theme')).toBe('system');
    expect(byName('深色主题').getAttribute('aria-pressed')).toBe('false');
    bridge.returns('logout_local', null);
    fireEvent.click(byName('退出登录'));
    await settle();
    expect(store.get()).toMatchObject({ phase: 'guest', page: 'overview', user: null });
  });
});
