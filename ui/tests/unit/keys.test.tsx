import { fireEvent, render, screen, within } from '@testing-library/preact';
import { describe, expect, it, vi } from 'vitest';
import { Dialogs } from '../../src/dialogs/Dialogs';
import { resolveGroups } from '../../src/domain/keys';
import {
  createPayload,
  groupLabel,
  keyUsage,
  maskKey,
  quotaText,
  savedKeys,
} from '../../src/domain/keyViews';
import { KeysPage } from '../../src/pages/KeysPage';
import { AppStore } from '../../src/store';
import { FakeBridge, settle } from './fakeBridge';

const B = '\u2022';

describe('maskKey', () => {
  it.each([
    ['no secret', undefined, B.repeat(12)],
    ['empty (0 characters)', '', B.repeat(12)],
    ['11 characters', 'sk-12345678', B.repeat(8)],
    ['12 characters', 'sk-123456789', `sk-12${B.repeat(8)}6789`],
    ['40 characters', `sk-ab${'x'.repeat(31)}WXYZ`, `sk-ab${B.repeat(8)}WXYZ`],
  ])('%s', (_case, secret, shown) => {
    expect(maskKey(secret)).toBe(shown);
  });
});

describe('resolveGroups', () => {
  it.each([
    [
      'plain groups',
      [
        { id: 1, name: '默认' },
        { id: 'g-2', name: ' 专线 ' },
      ],
      [
        ['1', '默认'],
        ['g-2', '专线'],
      ],
    ],
    ['group_id without a name', [{ group_id: 3 }], [['3', '分组 3']]],
    ['id without name and without group id member is skipped', [{ id: 3 }], []],
    [
      'a null group_id member still counts as present',
      [{ id: 4, group_id: null }],
      [['4', '分组 4']],
    ],
    ['no id at all is skipped', [{ name: '无编号' }], []],
    ['nested group object', [{ group: { id: 5, name: '嵌套' }, rate: 1 }], [['5', '嵌套']]],
    [
      'group_info supplies the name when the element has only the id',
      [{ group_id: 6, group_info: { name: '信息' } }],
      [['6', '信息']],
    ],
    [
      'an empty name gives no name, even with group_name beside it',
      [
        { group_id: 7, name: '', group_name: '不用' },
        { id: 8, name: '', group_name: '不用' },
      ],
      [['7', '分组 7']],
    ],
    [
      'a blank name of the element falls through to the nested group',
      [{ id: 8, name: '  ', group: { name: '里层' } }],
      [['8', '里层']],
    ],
    ['groupId and groupName', [{ groupId: 9, groupName: '驼峰' }], [['9', '驼峰']]],
    [
      'a later duplicate renames but keeps the position',
      [
        { id: 1, name: 'a' },
        { id: 2, name: 'b' },
        { id: '1', name: 'c' },
      ],
      [
        ['1', 'c'],
        ['2', 'b'],
      ],
    ],
    ['under a list member', { items: [{ id: 1, name: 'x' }] }, [['1', 'x']]],
    ['not objects are skipped', [null, 3, 'x', { id: 1, name: 'ok' }], [['1', 'ok']]],
    ['no list', null, []],
  ])('%s', (_case, source, expected) => {
    expect(resolveGroups(source).map((g) => [g.id, g.name])).toEqual(expected);
  });
});

describe('keyUsage', () => {
  it.each([
    ['only usage_stats.total_cost', { usage_stats: { total_cost: 1.5 } }, 1.5],
    ['used_quota null counts as 0', { used_quota: null, usage: { cost: 9 } }, 0],
    ['the key itself before its usage record', { cost: '2', usage: { used_quota: 3 } }, 2],
    ['the attached usage record', { usage: { total_actual_cost: 0.25 } }, 0.25],
    ['statistics last', { statistics: { consumed: '4.5' } }, 4.5],
    ['the empty text is 0', { total_cost: '' }, 0],
    ['a text that is no number is passed over', { used: 'abc', cost: 7 }, 7],
    ['nothing', { name: 'k' }, undefined],
  ])('%s', (_case, key, expected) => {
    expect(keyUsage(key)).toBe(expected);
  });
});

describe('quota and group labels', () => {
  it.each([
    [undefined, '不限额'],
    [null, '不限额'],
    [false, '不限额'],
    [0, '不限额'],
    ['', '不限额'],
    ['0', 'US$0.00'],
    [12.5, 'US$12.50'],
    ['1000', 'US$1,000.00'],
  ])('quota %j shows %s', (quota, shown) => {
    expect(quotaText(quota)).toBe(shown);
  });

  it.each([
    [{ group_name: '专线', groupName: 'x', group_id: 1 }, '专线'],
    [{ group_name: '', groupName: 12 }, '12'],
    [{}, '未分组'],
    [{ group_id: null }, '未分组'],
    [{ groupId: 3 }, '分组 3'],
  ])('group label of %j is %s', (key, label) => {
    expect(groupLabel(key)).toBe(label);
  });
});

describe('create payload', () => {
  it.each([
    ['quota 0 is left out', { name: 'a', groupId: '', quota: '0' }, { name: 'a' }],
    ['a negative quota is left out', { name: 'a', groupId: '', quota: '-5' }, { name: 'a' }],
    ['an empty quota is left out', { name: 'a', groupId: '', quota: '' }, { name: 'a' }],
    ['quota 12.5 is sent', { name: 'a', groupId: '', quota: '12.5' }, { name: 'a', quota: 12.5 }],
    [
      'a digit group id is a number',
      { name: 'a', groupId: '12', quota: '' },
      { name: 'a', group_id: 12 },
    ],
    [
      'other group ids stay text',
      { name: 'a', groupId: 'g-12', quota: '' },
      { name: 'a', group_id: 'g-12' },
    ],
    [
      'the name is sent as typed',
      { name: '  my key ', groupId: '', quota: '' },
      { name: '  my key ' },
    ],
  ])('%s', (_case, form, payload) => {
    expect(createPayload(form)).toEqual(payload);
  });
});

describe('saved keys for the configure dialog', () => {
  it('keeps active keys with a value, in order', () => {
    const keys = [
      { id: 1, name: 'a', key: 'sk-aaaaaaaa', status: 'active' },
      { id: 2, name: 'b', key: 'sk-bbbbbbbb', status: 'inactive' },
      { id: 3, name: '', api_key: 'sk-cccccccc' },
      { id: 4, name: 'd', status: '' },
      { id: 5, name: 'e', key: 'sk-eeeeeeee', status: 'disabled' },
      'junk',
    ];
    expect(savedKeys(keys)).toEqual([
      { id: 1, name: 'a', value: 'sk-aaaaaaaa' },
      { id: 3, name: '密钥 3', value: 'sk-cccccccc' },
    ]);
  });
});

const GROUPS = [
  { id: 12, name: '默认' },
  { id: 'g-12', name: '专线' },
];

function keysPage(keys: unknown[], options: { groups?: unknown; confirm?: boolean } = {}) {
  const bridge = new FakeBridge().install();
  const confirm = vi.fn(() => options.confirm ?? true);
  const store = new AppStore({ storage: undefined, root: document.documentElement, confirm });
  store.update({
    phase: 'ready',
    keys,
    overview: { groups: options.groups === undefined ? GROUPS : options.groups, rates: [] },
  });
  const view = render(
    <>
      <KeysPage store={store} state={store.get()} />
      <Dialogs store={store} state={store.get()} />
    </>,
  );
  store.subscribe(() =>
    view.rerender(
      <>
        <KeysPage store={store} state={store.get()} />
        <Dialogs store={store} state={store.get()} />
      </>,
    ),
  );
  return { bridge, store, confirm };
}

describe('keys page', () => {
  it('shows the empty state, which opens the create dialog', () => {
    const { store } = keysPage([]);
    expect(screen.getByText('该账户还没有 API 密钥')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '创建第一把密钥' }));
    expect(store.get().dialog).toEqual({ kind: 'create-key' });
    expect(screen.getByRole('dialog', { name: '创建 API 密钥' })).toBeTruthy();
  });

  it('shows a row per key with its columns', () => {
    keysPage([
      {
        id: 7,
        name: 'main',
        key: 'sk-abcdefghijklmnop',
        created_at: new Date(2025, 2, 7, 12).toISOString(),
        group_id: 12,
        quota: 0,
        usage: { total_cost: 1.5 },
        status: 'active',
      },
      { id: 8, name: '', status: 'inactive', quota: '0', group_id: null },
    ]);
    const rows = screen.getAllByRole('row').slice(1);
    const cells = rows.map((r) =>
      within(r)
        .getAllByRole('cell')
        .map((c) => c.textContent),
    );
    expect(cells[0]!.slice(0, 6)).toEqual([
      'main2025/3/7',
      `sk-ab${B.repeat(8)}mnop`,
      '默认专线',
      '不限额',
      'US$1.50',
      '使用中',
    ]);
    expect(cells[1]!.slice(0, 6)).toEqual([
      '密钥 8ID 8',
      B.repeat(12),
      '未分组默认专线',
      'US$0.00',
      '暂无数据',
      '已停用',
    ]);
    expect(within(rows[0]!).getAllByRole('button', { name: '复制密钥' })).toHaveLength(1);
    expect(within(rows[1]!).queryByRole('button', { name: '复制密钥' })).toBeNull();
    const select = screen.getByRole('combobox', { name: '切换main分组' }) as HTMLSelectElement;
    expect(select.value).toBe('12');
  });

  it('without groups, shows the group label instead of a drop-down', () => {
    keysPage([{ id: 1, name: 'k', group_id: 4 }], { groups: [] });
    expect(screen.queryByRole('combobox')).toBeNull();
    expect(screen.getByText('分组 4')).toBeTruthy();
  });

  it.each([
    ['12', 12],
    ['g-12', 'g-12'],
  ])('choosing group %s sends group_id %j and reloads', async (value, sent) => {
    const { bridge } = keysPage([{ id: '5', name: 'k' }]);
    bridge.returns('update_api_key', {}).returns('get_overview', {}).returns('list_api_keys', []);
    fireEvent.change(screen.getByRole('combobox', { name: '切换k分组' }), { target: { value } });
    await settle();
    expect(bridge.calls[0]).toEqual({
      name: 'update_api_key',
      args: { id: 5, payload: { group_id: sent } },
    });
    expect(bridge.names().slice(1).sort()).toEqual(['get_overview', 'list_api_keys']);
  });

  it('the status pill flips the status, is not disabled while busy, and its banner replaces the last', async () => {
    const { bridge, store } = keysPage([
      { id: 1, name: 'a', status: 'inactive' },
      { id: 2, name: 'b', status: 'active' },
    ]);
    store.update({ errorText: '旧错误', busy: true });
    const pills = screen.getAllByRole('button', { name: /使用中|已停用/ }) as HTMLButtonElement[];
    expect(pills.map((p) => p.disabled)).toEqual([false, false]);
    expect((screen.getAllByRole('combobox')[0] as HTMLSelectElement).disabled).toBe(true);
    store.update({ busy: false });
    bridge.rejects('update_api_key', '密钥不存在（HTTP 404）');
    fireEvent.click(pills[0]!);
    await settle();
    expect(store.get().errorText).toBe('密钥不存在（HTTP 404）');
    expect(store.get().busy).toBe(false);
    bridge.returns('update_api_key', {}).returns('get_overview', {}).returns('list_api_keys', []);
    fireEvent.click(screen.getByRole('button', { name: '使用中' }));
    await settle();
    const payloads = bridge.calls.filter((c) => c.name === 'update_api_key').map((c) => c.args);
    expect(payloads).toEqual([
      { id: 1, payload: { status: 'active' } },
      { id: 2, payload: { status: 'inactive' } },
    ]);
    // The last failure goes with the next change, which says what it did.
    expect(store.get()).toMatchObject({ errorText: '', successText: '已停用密钥“b”' });
  });

  it.each([
    ['named key', { id: 3, name: 'ci' }, '确定删除密钥“ci”？该操作不可撤销。'],
    ['unnamed key', { id: 4, name: '' }, '确定删除密钥“4”？该操作不可撤销。'],
  ])('delete asks about the %s first', async (_case, key, question) => {
    const { bridge, confirm } = keysPage([key], { confirm: false });
    fireEvent.click(screen.getByRole('button', { name: '删除密钥' }));
    await settle();
    expect(confirm).toHaveBeenCalledWith(question);
    expect(bridge.calls).toEqual([]);
  });

  it('an accepted delete sends the id and reloads', async () => {
    const { bridge } = keysPage([{ id: 3, name: 'ci' }]);
    bridge.returns('delete_api_key', {}).returns('get_overview', {}).returns('list_api_keys', []);
    fireEvent.click(screen.getByRole('button', { name: '删除密钥' }));
    await settle();
    expect(bridge.calls[0]).toEqual({ name: 'delete_api_key', args: { id: 3 } });
    expect(bridge.names()).toContain('list_api_keys');
  });
});

describe('key dialogs', () => {
  it('create: blank names cannot be sent; the payload follows the fields', async () => {
    const { bridge, store } = keysPage([]);
    store.account.openCreateKey();
    await settle();
    const dialog = screen.getByRole('dialog', { name: '创建 API 密钥' });
    const name = within(dialog).getByRole('textbox') as HTMLInputElement;
    expect(name.value).toBe('VELMAR 工具箱');
    expect(name.maxLength).toBe(80);
    const create = within(dialog).getByRole('button', { name: '创建' }) as HTMLButtonElement;
    fireEvent.input(name, { target: { value: '   ' } });
    expect(create.disabled).toBe(true);
    fireEvent.input(name, { target: { value: ' 新密钥' } });
    fireEvent.change(within(dialog).getByRole('combobox'), { target: { value: 'g-12' } });
    fireEvent.input(within(dialog).getByPlaceholderText('不填写表示不限额'), {
      target: { value: '12.5' },
    });
    bridge.rejects('create_api_key', '名称重复（HTTP 400）');
    fireEvent.submit(create.closest('form')!);
    await settle();
    expect(bridge.calls[0]).toEqual({
      name: 'create_api_key',
      args: { payload: { name: ' 新密钥', group_id: 'g-12', quota: 12.5 } },
    });
    // A failure keeps the dialog with its input.
    expect(store.get().errorText).toBe('名称重复（HTTP 400）');
    expect((screen.getByRole('textbox') as HTMLInputElement).value).toBe(' 新密钥');
  });

  it('create: while the call runs "创建" spins and refuses a second submission, and the dialog still closes', async () => {
    const { bridge, store } = keysPage([]);
    store.account.openCreateKey();
    await settle();
    const dialog = screen.getByRole('dialog', { name: '创建 API 密钥' });
    const create = within(dialog).getByRole('button', { name: '创建' }) as HTMLButtonElement;
    const cancel = within(dialog).getByRole('button', { name: '取消' }) as HTMLButtonElement;
    const name = within(dialog).getByRole('textbox') as HTMLInputElement;
    const controls = () => [create, cancel, name, within(dialog).getByRole('combobox')];
    const disabled = () => controls().map((c) => (c as HTMLInputElement).disabled);
    expect(disabled()).toEqual([false, false, false, false]);
    expect(create.querySelector('.spin')).toBeNull();

    fireEvent.submit(create.closest('form')!);
    await settle();
    expect(bridge.waiting()).toEqual(['create_api_key']);
    expect(disabled()).toEqual([true, false, true, true]);
    expect(create.querySelector('.spin')).not.toBeNull();
    fireEvent.submit(create.closest('form')!);
    await settle();
    expect(bridge.names()).toEqual(['create_api_key']);

    // Closing during the call is allowed; its failure still reaches the banner.
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(store.get().dialog).toBeNull();
    bridge.fail('create_api_key', '名称重复（HTTP 400）');
    await settle();
    expect(store.get().errorText).toBe('名称重复（HTTP 400）');
  });

  it('create: a key created after the dialog was closed is still shown once', async () => {
    const { bridge, store } = keysPage([]);
    store.account.openCreateKey();
    await settle();
    const dialog = screen.getByRole('dialog', { name: '创建 API 密钥' });
    fireEvent.submit(within(dialog).getByRole('button', { name: '创建' }).closest('form')!);
    await settle();
    fireEvent.click(within(dialog).getByRole('button', { name: '取消' }));
    expect(store.get().dialog).toBeNull();
    bridge.answer('create_api_key', {
      id: 7,
      name: 'VELMAR 工具箱',
      key: 'sk-created-0123456789abcdef',
    });
    await settle();
    expect(store.get().dialog).toEqual({
      kind: 'created-key',
      secret: 'sk-created-0123456789abcdef',
    });
  });

  it('create without groups shows the hint and sends no group', async () => {
    const { bridge, store } = keysPage([], { groups: [] });
    store.account.openCreateKey();
    await settle();
    expect(screen.getByText('当前未读取到可用分组，创建后将使用服务端默认分组。')).toBeTruthy();
    bridge.returns('create_api_key', { id: 9 });
    bridge.returns('get_overview', {}).returns('list_api_keys', []);
    fireEvent.submit(screen.getByRole('button', { name: '创建' }).closest('form')!);
    await settle();
    expect(bridge.calls[0]!.args).toEqual({ payload: { name: 'VELMAR 工具箱' } });
    // No secret in the answer: the success banner instead of the created-key dialog.
    expect(store.get().successText).toBe('API 密钥已创建');
    expect(store.get().dialog).toBeNull();
  });

  // The key list and the groups arrive together, so the dialog can be open
  // before the groups are known, or the groups can change under it.
  it.each([
    ['groups arrive after opening', [], GROUPS, undefined, 12],
    ['the chosen group disappears', GROUPS, [{ id: 5, name: '新分组' }], 'g-12', 5],
    ['the chosen group stays', GROUPS, [...GROUPS, { id: 5, name: '新分组' }], 'g-12', 'g-12'],
  ])('create: %s; the group shown is the group sent', async (_case, before, after, pick, sent) => {
    const { bridge, store } = keysPage([], { groups: before });
    store.account.openCreateKey();
    await settle();
    if (pick !== undefined)
      fireEvent.change(screen.getByRole('combobox'), { target: { value: pick } });
    store.update({ overview: { groups: after } });
    await settle();
    const select = screen.getByRole('combobox') as HTMLSelectElement;
    expect(select.value).toBe(String(sent));
    bridge.returns('create_api_key', { id: 9 });
    bridge.returns('get_overview', {}).returns('list_api_keys', []);
    fireEvent.submit(screen.getByRole('button', { name: '创建' }).closest('form')!);
    await settle();
    expect(bridge.calls[0]!.args).toEqual({ payload: { name: 'VELMAR 工具箱', group_id: sent } });
  });

  it('the created-key dialog shows the secret once and drops it on close', async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const { bridge, store } = keysPage([]);
    store.account.openCreateKey();
    await settle();
    bridge.returns('create_api_key', { id: 9, api_key: 'sk-new-secret-value' });
    bridge.returns('get_overview', {}).returns('list_api_keys', []);
    fireEvent.submit(screen.getByRole('button', { name: '创建' }).closest('form')!);
    await settle();
    const dialog = screen.getByRole('dialog', { name: '密钥已创建' });
    const field = within(dialog).getByRole('textbox', {
      name: '新建的 API 密钥',
    }) as HTMLInputElement;
    expect(field.value).toBe('sk-new-secret-value');
    expect(field.readOnly).toBe(true);
    const copyButtons = within(dialog).getAllByRole('button', { name: '复制密钥' });
    fireEvent.click(copyButtons[copyButtons.length - 1]!);
    await settle();
    expect(writeText).toHaveBeenCalledWith('sk-new-secret-value');
    expect(within(dialog).getByRole('button', { name: '已复制' })).toBeTruthy();
    const buttons = within(dialog).getAllByRole('button', { name: '关闭' });
    fireEvent.click(buttons[buttons.length - 1]!);
    await settle();
    expect(store.get().dialog).toBeNull();
    expect(JSON.stringify(store.get())).not.toContain('sk-new-secret-value');
    delete (navigator as { clipboard?: unknown }).clipboard;
  });
});
