import { fireEvent, render, screen, within } from '@testing-library/preact';
import { describe, expect, it, vi } from 'vitest';
import { App } from '../../src/App';
import type { AppSettings, SpendDay } from '../../src/api';
import { failedField, parseAmount, REFRESH_MINUTES } from '../../src/domain/appSettings';
import { formatDay, niceCeiling, spendChartModel, spendSummary } from '../../src/domain/spend';
import { loadTexts, selectLanguage } from '../../src/i18n';
import { SpendChart, SpendHistorySection, SpendTable } from '../../src/pages/SpendHistory';
import { AppStore } from '../../src/store';
import { HISTORY_DAYS } from '../../src/store/glance';
import { DEFAULT_SETTINGS, spendDays, type Figures } from '../glance';
import { FakeBridge, settle } from './fakeBridge';

const TODAY = '2027-01-05';

/** A week: today and yesterday read, two days never seen, a day without spend, two more read. */
const WEEK: Record<number, Figures> = {
  0: [0.6, 120, 42.5],
  1: [2.4, 410, 43.1],
  4: [0, 0, 45.5],
  5: [1.25, 300, 45.5],
  6: [3, 500, 46.75],
};

function newStore(confirm: () => boolean = () => true) {
  return new AppStore({ storage: window.localStorage, root: document.documentElement, confirm });
}

/** The signed-in app on `page`, its settings and history as given. */
async function readyApp(
  page: 'overview' | 'settings',
  {
    settings = DEFAULT_SETTINGS,
    days = spendDays(HISTORY_DAYS, WEEK, TODAY),
    script = (_bridge: FakeBridge) => {},
  } = {},
  confirm: () => boolean = () => true,
) {
  const bridge = new FakeBridge().install();
  bridge
    .returns('get_tool_statuses', [])
    .returns('restore_session', { username: 'alice' })
    .returns('get_overview', {
      profile: { balance: 50 },
      usage: { today_cost: 1, request_count: 9 },
    })
    .returns('list_api_keys', [])
    .returns('get_app_settings', settings)
    .returns('get_spend_history', { days });
  script(bridge);
  const store = newStore(confirm);
  render(<App store={store} />);
  await settle();
  store.setPage(page);
  await settle();
  bridge.calls.length = 0;
  return { bridge, store };
}

const checkbox = (name: string) => screen.getByRole('checkbox', { name }) as HTMLInputElement;
const amount = (name: string) => screen.getByRole('textbox', { name }) as HTMLInputElement;
const sentSettings = (bridge: FakeBridge) =>
  bridge.calls.filter((c) => c.name === 'set_app_settings').map((c) => c.args.settings);

/** What a saved change answers: the settings as sent. */
function echoSettings(bridge: FakeBridge) {
  bridge.on('set_app_settings', (args) => args.settings);
}

describe('amounts as typed', () => {
  it.each([
    ['5', 5],
    ['4.20', 4.2],
    [' 12.5 ', 12.5],
    ['.5', 0.5],
    ['0', 0],
    ['', null],
    ['   ', null],
    ['-1', undefined],
    ['abc', undefined],
    ['1e3', undefined],
    ['1,5', undefined],
    ['US$5', undefined],
  ])('%j reads as %j', (text, value) => {
    expect(parseAmount(text)).toBe(value);
  });
});

describe('the control a failure concerns', () => {
  it.each([
    ['设置无效：balanceAlert.below', 'keepInTray', 'balanceAlert'],
    ['设置无效：refreshMinutes', 'balanceAlert', 'refreshMinutes'],
    ['Invalid settings: budgetAlert.above', 'balanceAlert', 'budgetAlert'],
    ['设置无效：keyQuotaAlert.on…', null, 'keyQuotaAlert'],
    // Not a member of the settings, or another failure: the control changed.
    ['设置无效：settings', 'startAtLogin', 'startAtLogin'],
    ['保存设置失败：设备上没有空间', 'keyQuotaAlert', 'keyQuotaAlert'],
    ['读取失败', null, null],
  ] as const)('%s after a change of %s: %s', async (text, changed, field) => {
    await loadTexts('en');
    expect(failedField(text, changed)).toBe(field);
  });
});

describe('the chart of spend', () => {
  it.each([
    [0, 1],
    [0.004, 0.005],
    [0.6, 1],
    [1, 1],
    [3.2, 5],
    [12, 20],
    [48, 50],
    [51, 100],
  ])('the spend scale over %s ends at %s', (value, top) => {
    expect(niceCeiling(value)).toBe(top);
  });

  it('draws a bar for each day with a spend, zero too, and a gap for every other', () => {
    const days = spendDays(7, WEEK, TODAY);
    const model = spendChartModel(days);
    expect(model.spendTop).toBe(5);
    expect(model.slots.map((s) => (s.bar ? 'bar' : 'gap'))).toEqual([
      'bar',
      'bar',
      'bar',
      'gap',
      'gap',
      'bar',
      'bar',
    ]);
    // Zero spend keeps a hairline; a known spend stands in proportion.
    expect(model.slots[2]!.bar!.height).toBe(1);
    expect(model.slots[0]!.bar!.height / model.slots[6]!.bar!.height).toBeCloseTo(3 / 0.6);
    // The balance breaks at the days without one: two runs.
    expect(model.balanceRuns.map((run) => run.length)).toEqual([3, 2]);
    expect(model.balanceMarks.map((m) => m.value)).toEqual([46.75, 42.5]);
    // Today is labelled, and every seventh day before it.
    expect(model.ticks.map((tick) => tick.day)).toEqual([TODAY]);
    expect(spendSummary(days)).toEqual({ recorded: 5, total: 7.25 });
  });

  it('a history without any figure is all gaps and no line', () => {
    const model = spendChartModel(spendDays(30, {}, TODAY));
    expect(model.slots.every((s) => s.bar === null)).toBe(true);
    expect(model.balanceRuns).toEqual([]);
    expect(model.balanceMarks).toEqual([]);
    expect(model.ticks.map((t) => t.day)).toEqual([
      '2026-12-08',
      '2026-12-15',
      '2026-12-22',
      '2026-12-29',
      TODAY,
    ]);
  });

  it('renders the unknown days as marked gaps, not as bars of zero', () => {
    const days = spendDays(7, WEEK, TODAY);
    const view = render(<SpendChart days={days} />);
    const slot = (offset: number) =>
      view.container.querySelector(`[data-day="${days[6 - offset]!.day}"]`)!;
    expect(slot(2).querySelector('.chart-unknown')).toBeTruthy();
    expect(slot(2).querySelector('.chart-bar')).toBeNull();
    expect(slot(4).querySelector('.chart-bar')).toBeTruthy();
    expect(slot(2).querySelector('title')!.textContent).toBe('2027/1/3：消费 未知，余额 未知');
    expect(slot(4).querySelector('title')!.textContent).toBe(
      '2027/1/1：消费 US$0.00，余额 US$45.50',
    );
    expect(screen.getByRole('img').getAttribute('aria-label')).toBe(
      '每日消费与余额图表，数字见下方表格',
    );
  });
});

describe('the table of spend', () => {
  it('has the chart’s figures, newest first, unknown as unknown', () => {
    const days = spendDays(7, WEEK, TODAY);
    render(<SpendTable days={days} shown={false} />);
    const table = screen.getByRole('table', { name: '近 7 天消费' });
    const rows = within(table)
      .getAllByRole('row')
      .map((row) => [...row.querySelectorAll('th, td')].map((c) => c.textContent));
    expect(rows).toEqual([
      ['日期', '消费', '请求数', '余额'],
      ['2027/1/5', 'US$0.60', '120', 'US$42.50'],
      ['2027/1/4', 'US$2.40', '410', 'US$43.10'],
      ['2027/1/3', '未知', '未知', '未知'],
      ['2027/1/2', '未知', '未知', '未知'],
      ['2027/1/1', 'US$0.00', '0', 'US$45.50'],
      ['2026/12/31', 'US$1.25', '300', 'US$45.50'],
      ['2026/12/30', 'US$3.00', '500', 'US$46.75'],
    ]);
    // Out of sight, still read by screen readers.
    expect(table.parentElement!.className).toBe('visually-hidden');
  });

  it('shows days and amounts in English', async () => {
    await loadTexts('en');
    selectLanguage('en');
    render(<SpendTable days={spendDays(3, { 0: [1234.5, 12345, null] }, TODAY)} shown />);
    const first = screen.getAllByRole('row')[1]!;
    expect([...first.querySelectorAll('th, td')].map((c) => c.textContent)).toEqual([
      '1/5/2027',
      '$1,234.50',
      '12,345',
      'Unknown',
    ]);
    expect(formatDay('not a day')).toBe('not a day');
  });

  it('"显示表格" brings the table into sight', async () => {
    await readyApp('overview');
    const toggle = screen.getByRole('button', { name: '显示表格' });
    expect(toggle.getAttribute('aria-pressed')).toBe('false');
    fireEvent.click(toggle);
    expect(toggle.getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByRole('table').parentElement!.className).toContain('table-wrap');
    expect(screen.getByText('30 天中 5 天有记录，合计消费 US$7.25')).toBeTruthy();
  });

  it('a history without figures says so', async () => {
    await readyApp('overview', { days: spendDays(30, {}, TODAY) });
    expect(screen.getByText('还没有消费记录：应用每次读取账户时会记下当天的数字。')).toBeTruthy();
  });

  it('a failure to read it shows in its place; the rest of the page stays', async () => {
    const bridge = new FakeBridge().install();
    bridge.rejects('get_spend_history', '读取消费记录失败：文件不是本用户的');
    const store = newStore();
    store.update({ phase: 'ready' });
    const view = render(<SpendHistorySection store={store} state={store.get()} />);
    await store.glance.loadHistory();
    view.rerender(<SpendHistorySection store={store} state={store.get()} />);
    expect(screen.getByRole('alert').textContent).toBe('读取消费记录失败：文件不是本用户的');
    expect(store.get().errorText).toBe('');
    expect(bridge.calls[0]).toEqual({ name: 'get_spend_history', args: { days: 30 } });
  });
});

describe('export CSV', () => {
  it.each([
    ['cancelled: nothing is said', { ok: null }, '', ''],
    [
      'written: the path in the success banner',
      { ok: '/home/alice/velmar-spend-2027-01-05.csv' },
      '消费记录已导出：/home/alice/velmar-spend-2027-01-05.csv',
      '',
    ],
    ['failed: the error banner', { err: '导出 CSV 失败：权限不足' }, '', '导出 CSV 失败：权限不足'],
  ])('%s', async (_case, reply, success, error) => {
    const { bridge, store } = await readyApp('overview');
    store.update({ successText: '', errorText: '' });
    bridge.on('export_spend_history', () => {
      if ('err' in reply) throw reply.err;
      return reply.ok;
    });
    fireEvent.click(screen.getByRole('button', { name: '导出 CSV' }));
    expect(store.get().exporting).toBe(true);
    await settle();
    expect(bridge.names()).toEqual(['export_spend_history']);
    expect([store.get().successText, store.get().errorText]).toEqual([success, error]);
    expect([store.get().exporting, store.get().busy]).toEqual([false, false]);
  });

  it('waits while another action of the frame runs', async () => {
    const { bridge, store } = await readyApp('overview');
    store.update({ busy: true });
    await settle();
    expect(screen.getByRole('button', { name: '导出 CSV' }).hasAttribute('disabled')).toBe(true);
    store.update({ busy: false });
    await settle();
    bridge.on('export_spend_history', () => new Promise(() => {}));
    fireEvent.click(screen.getByRole('button', { name: '导出 CSV' }));
    fireEvent.click(screen.getByRole('button', { name: '导出 CSV' }));
    await settle();
    expect(bridge.names()).toEqual(['export_spend_history']);
  });
});

describe('the settings of the tray, the refresh and the alerts', () => {
  it('shows the saved settings; start at login waits for the tray', async () => {
    const { bridge } = await readyApp('settings');
    echoSettings(bridge);
    expect(checkbox('关闭窗口后保留在托盘').checked).toBe(false);
    const login = checkbox('登录时启动');
    expect(login.disabled).toBe(true);
    const hint = document.getElementById(login.getAttribute('aria-describedby')!);
    expect(hint?.textContent).toBe('开启“关闭窗口后保留在托盘”后可用');
    const refresh = screen.getByRole('combobox', { name: '刷新间隔' }) as HTMLSelectElement;
    expect([...refresh.options].map((o) => [o.value, o.textContent])).toEqual(
      REFRESH_MINUTES.map((m) => [String(m), `每 ${m} 分钟`]),
    );
    expect(refresh.value).toBe('15');

    fireEvent.click(checkbox('关闭窗口后保留在托盘'));
    expect(checkbox('登录时启动').disabled).toBe(false);
    fireEvent.click(checkbox('登录时启动'));
    fireEvent.change(refresh, { target: { value: '5' } });
    await settle();
    // Without the tray there is no start at login.
    fireEvent.click(checkbox('关闭窗口后保留在托盘'));
    await settle();
    expect(sentSettings(bridge)).toEqual([
      { ...DEFAULT_SETTINGS, keepInTray: true },
      { ...DEFAULT_SETTINGS, keepInTray: true, startAtLogin: true },
      { ...DEFAULT_SETTINGS, keepInTray: true, startAtLogin: true, refreshMinutes: 5 },
      { ...DEFAULT_SETTINGS, refreshMinutes: 5 },
    ]);
    expect(checkbox('登录时启动').checked).toBe(false);
  });

  it.each([
    ['5', 5],
    ['4.20', 4.2],
    ['', null],
  ])('a balance line typed as %j is sent as %j', async (typed, sent) => {
    const { bridge } = await readyApp('settings', {
      settings: { ...DEFAULT_SETTINGS, balanceAlert: { on: true, below: 3 } },
    });
    echoSettings(bridge);
    const field = amount('余额提醒阈值（US$）');
    expect(field.value).toBe('3');
    fireEvent.input(field, { target: { value: typed } });
    fireEvent.change(field);
    await settle();
    expect(sentSettings(bridge)).toEqual([
      { ...DEFAULT_SETTINGS, balanceAlert: { on: true, below: sent } },
    ]);
    expect(field.getAttribute('aria-invalid')).toBeNull();
  });

  it.each(['-1', 'abc', '1e3', '5 美元'])(
    'an amount typed as %j shows its error at the field and is not sent',
    async (typed) => {
      const { bridge } = await readyApp('settings');
      echoSettings(bridge);
      const field = amount('每日预算（US$）');
      fireEvent.input(field, { target: { value: typed } });
      fireEvent.change(field);
      await settle();
      expect(sentSettings(bridge)).toEqual([]);
      expect(field.getAttribute('aria-invalid')).toBe('true');
      const error = document.getElementById(field.getAttribute('aria-describedby')!);
      expect(error?.textContent).toBe('请输入不小于 0 的金额，或留空');
      // Turning the alert on keeps the saved line; the error stays until it is mended.
      fireEvent.click(checkbox('今日消费超过'));
      await settle();
      expect(sentSettings(bridge)).toEqual([
        { ...DEFAULT_SETTINGS, budgetAlert: { on: true, above: null } },
      ]);
      expect(field.getAttribute('aria-invalid')).toBe('true');
      fireEvent.input(field, { target: { value: '10' } });
      fireEvent.change(field);
      await settle();
      expect(sentSettings(bridge).at(-1)).toEqual({
        ...DEFAULT_SETTINGS,
        budgetAlert: { on: true, above: 10 },
      });
      expect(field.getAttribute('aria-invalid')).toBeNull();
    },
  );

  it('an alert on without its amount says no alert comes yet', async () => {
    await readyApp('settings', {
      settings: { ...DEFAULT_SETTINGS, budgetAlert: { on: true, above: null } },
    });
    const field = amount('每日预算（US$）');
    const hint = document.getElementById(field.getAttribute('aria-describedby')!);
    expect(hint?.textContent).toBe('设置金额后才会提醒');
    expect(amount('余额提醒阈值（US$）').getAttribute('aria-describedby')).toBeNull();
  });

  it('a refusal shows at the control it names and the saved settings come back', async () => {
    const saved: AppSettings = { ...DEFAULT_SETTINGS, keyQuotaAlert: { on: true } };
    const { bridge, store } = await readyApp('settings', { settings: saved });
    bridge.rejects('set_app_settings', '设置无效：balanceAlert.below');
    const field = amount('余额提醒阈值（US$）');
    fireEvent.input(field, { target: { value: '8' } });
    fireEvent.change(field);
    await settle();
    expect(store.get().appSettings).toEqual(saved);
    expect(field.value).toBe('8');
    expect(field.getAttribute('aria-invalid')).toBe('true');
    expect(document.getElementById(field.getAttribute('aria-describedby')!)?.textContent).toBe(
      '设置无效：balanceAlert.below',
    );
    // Not in the frame's banner.
    expect(store.get().errorText).toBe('');

    // Any other failure shows at the control changed.
    bridge.rejects('set_app_settings', '保存设置失败：设备上没有空间');
    fireEvent.click(checkbox('密钥额度用到 80% 和 100% 时提醒'));
    await settle();
    expect(checkbox('密钥额度用到 80% 和 100% 时提醒').checked).toBe(true);
    const quota = checkbox('密钥额度用到 80% 和 100% 时提醒');
    expect(document.getElementById(quota.getAttribute('aria-describedby')!)?.textContent).toBe(
      '保存设置失败：设备上没有空间',
    );
    expect(field.getAttribute('aria-invalid')).toBeNull();
  });

  it('only the newest save decides what shows', async () => {
    const { bridge, store } = await readyApp('settings');
    const answers: ((value: unknown) => void)[] = [];
    bridge.on('set_app_settings', () => new Promise((resolve) => answers.push(resolve)));
    fireEvent.click(checkbox('关闭窗口后保留在托盘'));
    fireEvent.click(checkbox('登录时启动'));
    await settle();
    const second = { ...DEFAULT_SETTINGS, keepInTray: true, startAtLogin: true };
    answers[1]!(second);
    await settle();
    answers[0]!({ ...DEFAULT_SETTINGS, keepInTray: true });
    await settle();
    expect(store.get().appSettings).toEqual(second);
  });

  it('a failure to read them shows in their place, with a retry', async () => {
    const { bridge } = await readyApp('settings', {
      script: (b) => b.rejects('get_app_settings', '读取设置失败：权限不足'),
    });
    expect(screen.getByRole('alert').textContent).toBe('读取设置失败：权限不足');
    expect(screen.queryByRole('checkbox', { name: '关闭窗口后保留在托盘' })).toBeNull();
    bridge.returns('get_app_settings', DEFAULT_SETTINGS);
    fireEvent.click(screen.getByRole('button', { name: '重试' }));
    await settle();
    expect(bridge.names()).toEqual(['get_app_settings']);
    expect(checkbox('关闭窗口后保留在托盘')).toBeTruthy();
  });

  it('"清除消费记录" asks first, then clears and reads the history again', async () => {
    const confirm = vi.fn(() => false);
    const { bridge, store } = await readyApp('settings', {}, confirm);
    bridge.returns('clear_spend_history', null);
    fireEvent.click(screen.getByRole('button', { name: '清除消费记录' }));
    await settle();
    expect(confirm).toHaveBeenCalledWith('确定清除全部消费记录？此操作不可撤销。');
    expect(bridge.names()).toEqual([]);

    confirm.mockReturnValue(true);
    bridge.returns('get_spend_history', { days: spendDays(30, {}, TODAY) });
    fireEvent.click(screen.getByRole('button', { name: '清除消费记录' }));
    await settle();
    expect(bridge.names()).toEqual(['clear_spend_history', 'get_spend_history']);
    expect(store.get().successText).toBe('消费记录已清除');
    expect(store.get().spendHistory!.every((d: SpendDay) => d.readings === 0)).toBe(true);
  });
});

describe('what the native side tells between the calls', () => {
  it('app://show-page shows the page; a payload of another shape is dropped', async () => {
    const { bridge, store } = await readyApp('overview');
    bridge.emit('app://show-page', { page: 'keys' });
    expect(store.get().page).toBe('keys');
    bridge.emit('app://show-page', { page: 'billing' });
    bridge.emit('app://show-page', null);
    expect(store.get().page).toBe('keys');
    expect(store.get().errorText).toBe('');
    bridge.emit('app://show-page', { page: 'settings' });
    await settle();
    expect(screen.getByRole('heading', { name: '托盘与提醒' })).toBeTruthy();
  });

  it('account://glance brings newer figures and today’s row; a failing reading changes nothing', async () => {
    const { bridge } = await readyApp('overview');
    const figures = () => [...document.querySelectorAll('.figure-value')].map((e) => e.textContent);
    expect(figures()).toEqual(['US$50.00', '0', 'US$1.00', '9']);
    const reading = { state: 'ok', balance: 41.5, todaySpend: 2.25, requests: 30, readAt: 1 };
    bridge.emit('account://glance', { ...reading, state: 'failing', balance: 1 });
    await settle();
    expect(figures()).toEqual(['US$50.00', '0', 'US$1.00', '9']);
    expect(bridge.names()).toEqual(['get_spend_history']);
    bridge.emit('account://glance', reading);
    await settle();
    expect(figures()).toEqual(['US$41.50', '0', 'US$2.25', '30']);
    // A figure the reading lacks comes from the overview.
    bridge.emit('account://glance', { ...reading, requests: null });
    await settle();
    expect(figures()).toEqual(['US$41.50', '0', 'US$2.25', '9']);
    // The overview read afterwards is the newer.
    fireEvent.click(screen.getByRole('button', { name: '刷新' }));
    await settle();
    expect(figures()).toEqual(['US$50.00', '0', 'US$1.00', '9']);
  });

  it('ends its subscriptions with the page', async () => {
    const bridge = new FakeBridge().install();
    const view = render(<App store={newStore()} />);
    await settle();
    expect(bridge.listenerCount('app://show-page')).toBe(1);
    expect(bridge.listenerCount('account://glance')).toBe(1);
    view.unmount();
    await settle();
    expect(bridge.listenerCount('app://show-page')).toBe(0);
    expect(bridge.listenerCount('account://glance')).toBe(0);
  });
});

describe('the store', () => {
  it('reads the settings at start, after the tools and the session are asked', async () => {
    const bridge = new FakeBridge().install();
    const store = newStore();
    void store.start();
    await settle();
    expect(bridge.names().slice(0, 5)).toEqual([
      'set_language',
      'get_remembered_tool_statuses',
      'get_tool_statuses',
      'restore_session',
      'get_app_settings',
    ]);
    expect(store.get().appSettings).toEqual(DEFAULT_SETTINGS);
  });

  it('reads the history after the overview, which records today’s figures in it', async () => {
    const bridge = new FakeBridge().install();
    const store = newStore();
    const ready = store.session.enterReady({ username: 'alice' });
    await settle();
    expect(bridge.names()).toEqual(['get_overview', 'list_api_keys']);
    bridge.answer('get_overview', {});
    bridge.answer('list_api_keys', []);
    await ready;
    expect(bridge.names().at(-1)).toBe('get_spend_history');
    expect(store.get().spendHistory).toHaveLength(30);
  });

  it('sign-out drops the history and a reading still on its way', async () => {
    const bridge = new FakeBridge().install();
    const store = newStore();
    store.update({ phase: 'ready', user: { username: 'a' } });
    bridge.returns('logout_local', null);
    let answer: (value: unknown) => void = () => {};
    bridge.on('get_spend_history', () => new Promise((resolve) => (answer = resolve)));
    const loading = store.glance.loadHistory();
    store.update({ glance: { state: 'ok', balance: 1, todaySpend: 1, requests: 1, readAt: 1 } });
    await store.session.signOut();
    answer({ days: spendDays(30, WEEK, TODAY) });
    await loading;
    expect([store.get().spendHistory, store.get().glance]).toEqual([null, null]);
  });
});
