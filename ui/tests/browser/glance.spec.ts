// The account at a glance in the page: the history of spend on the overview
// (its chart, with days never seen marked as unknown, and the same figures as
// a table), its export, and the settings section of the tray, the refresh,
// the alerts and the history, in both languages and both themes.
import { REFRESH_MINUTES } from '../../src/domain/appSettings';
import { DEFAULT_SETTINGS, daysBefore, gatewayToday, spendDays, type Figures } from '../glance';
import type { Locator } from '@playwright/test';
import { calls, cjkTexts, expect, test } from './fixtures';
import { signedIn, TOOLS, tool, type Scenario } from './fakeBridge';

const TODAY = gatewayToday();

/**
 * A month of spend: today and the two days before it read, two days never
 * seen, a week read (one day without any spend), the rest never seen.
 */
const KNOWN: Record<number, Figures> = {
  0: [0.6, 120, 42.5],
  1: [2.4, 410, 43.1],
  2: [1.15, 230, 45.5],
  5: [3.8, 640, 46.65],
  6: [0, 0, 50.45],
  7: [1.2, 200, 50.45],
  8: [0.35, 60, 51.65],
  9: [4.9, 900, 52],
  10: [2.05, 350, 56.9],
  11: [1.6, 280, 58.95],
};
const HISTORY = { days: spendDays(30, KNOWN, TODAY) };
const RECORDED = Object.keys(KNOWN).length;

function withHistory(extra: Scenario['replies'] = {}): Scenario {
  return signedIn({ get_spend_history: { ok: HISTORY }, ...extra });
}

const TOOLS_EN = TOOLS.map((row) => tool(row.id, row.id, row.installed, row.version));

function english(extra: Scenario['replies'] = {}): Scenario {
  return withHistory({
    set_language: { ok: { language: 'en' } },
    get_tool_statuses: { ok: TOOLS_EN },
    ...extra,
  });
}

/** Scrolls the page so that `element` starts at the top of the window, for its picture. */
async function toTop(element: Locator): Promise<void> {
  await element.evaluate((e) => e.scrollIntoView({ block: 'start' }));
}

/** The user's own data on the overview: key and group names. */
const USER_DATA = ['Codex 工作站', '旧密钥', '默认分组', 'Claude 专线'];

for (const theme of ['light', 'dark'] as const) {
  test(`overview (${theme}): the spend chart marks unknown days, and its table has the figures`, async ({
    page,
    openApp,
    shot,
  }) => {
    await openApp(withHistory(), { theme });
    const chart = page.getByRole('img', { name: '每日消费与余额图表，数字见下方表格' });
    await expect(chart).toBeVisible();
    await expect(page.getByRole('heading', { name: '近 30 天消费' })).toBeVisible();
    // A bar for every day read (the day without spend too), a marked gap for every other.
    await expect(chart.locator('.chart-bar')).toHaveCount(RECORDED);
    await expect(chart.locator('.chart-unknown')).toHaveCount(30 - RECORDED);
    await expect(chart.locator(`[data-day="${daysBefore(TODAY, 3)}"] .chart-unknown`)).toHaveCount(
      1,
    );
    await expect(chart.locator(`[data-day="${daysBefore(TODAY, 6)}"] .chart-bar`)).toHaveCount(1);
    // The balance: one line for the three days up to today, one for the week before.
    await expect(chart.locator('.chart-balance')).toHaveCount(2);
    await expect(page.getByText(`30 天中 ${RECORDED} 天有记录，合计消费 US$18.05`)).toBeVisible();

    // The table is there for screen readers, out of sight until asked for.
    const table = page.getByRole('table', { name: '近 30 天消费' });
    await expect(table).toBeAttached();
    await expect(table).not.toBeInViewport();
    await toTop(page.locator('.spend'));
    await shot(`${theme}-glance-1-overview-chart`);

    const toggle = page.getByRole('button', { name: '显示表格' });
    await toggle.click();
    await expect(toggle).toHaveAttribute('aria-pressed', 'true');
    await expect(table).toBeVisible();
    const rows = table.locator('tbody tr');
    await expect(rows).toHaveCount(30);
    // Newest first; a day never seen is unknown, never zero.
    await expect(rows.nth(0).locator('th, td')).toHaveText([
      new Date(`${TODAY}T00:00:00Z`).toLocaleDateString('zh-CN', { timeZone: 'UTC' }),
      'US$0.60',
      '120',
      'US$42.50',
    ]);
    await expect(rows.nth(3).locator('td')).toHaveText(['未知', '未知', '未知']);
    await expect(rows.nth(6).locator('td')).toHaveText(['US$0.00', '0', 'US$50.45']);
    await toTop(table);
    await shot(`${theme}-glance-2-spend-table`);
  });
}

test('overview: export CSV says nothing when cancelled and shows the written path', async ({
  page,
  openApp,
}) => {
  const path = `/home/alice/velmar-spend-${TODAY}.csv`;
  await openApp(
    withHistory({
      export_spend_history: [{ ok: null }, { ok: path }, { err: '导出 CSV 失败：权限不足' }],
    }),
  );
  const exportButton = page.getByRole('button', { name: '导出 CSV' });
  await exportButton.click();
  await expect
    .poll(async () => (await calls(page)).filter((c) => c.name === 'export_spend_history').length)
    .toBe(1);
  await expect(exportButton).toBeEnabled();
  await expect(page.locator('.banner')).toHaveCount(0);

  await exportButton.click();
  await expect(page.locator('.banner-success')).toHaveText(`消费记录已导出：${path}`);
  await exportButton.click();
  await expect(page.locator('.banner-error')).toHaveText('导出 CSV 失败：权限不足');
});

test('overview in English: the chart, the table and the export', async ({
  page,
  openApp,
  shot,
}) => {
  const path = `/home/alice/velmar-spend-${TODAY}.csv`;
  await openApp(english({ export_spend_history: { ok: path } }));
  const chart = page.getByRole('img', {
    name: 'Chart of daily spend and balance; the figures are in the table below',
  });
  await expect(chart).toBeVisible();
  await expect(page.getByRole('heading', { name: 'Spend, last 30 days' })).toBeVisible();
  await expect(
    page.getByText(`${RECORDED} of 30 days recorded, $18.05 spent in all`),
  ).toBeVisible();
  await page.getByRole('button', { name: 'Show table' }).click();
  const table = page.getByRole('table', { name: 'Spend, last 30 days' });
  await expect(table.locator('thead th')).toHaveText(['Date', 'Spend', 'Requests', 'Balance']);
  await expect(table.locator('tbody tr').nth(4).locator('td')).toHaveText([
    'Unknown',
    'Unknown',
    'Unknown',
  ]);
  await expect(table.locator('tbody tr').nth(9).locator('td')).toHaveText([
    '$4.90',
    '900',
    '$52.00',
  ]);
  await page.getByRole('button', { name: 'Export CSV' }).click();
  await expect(page.locator('.banner-success')).toHaveText(`Spend history exported: ${path}`);
  expect(await cjkTexts(page, USER_DATA)).toEqual([]);
  await toTop(page.locator('.spend'));
  await shot('en-light-glance-1-overview-chart');
});

test('the page shows the page the app asks for', async ({ page, openApp }) => {
  await openApp(withHistory());
  await expect(page.locator('.tool-row')).toHaveCount(8);
  await page.evaluate(() => window.__fake.emit('app://show-page', { page: 'settings' }));
  await expect(page.getByRole('heading', { name: '托盘与提醒' })).toBeVisible();
  await page.evaluate(() => window.__fake.emit('app://show-page', { page: 'keys' }));
  await expect(page.getByRole('heading', { name: '密钥列表' })).toBeVisible();
});

test('a reading of the app brings its figures and today’s row', async ({ page, openApp }) => {
  await openApp(withHistory());
  await expect(page.locator('.figure-value').first()).toHaveText('US$1,234.50');
  const updated = spendDays(30, { ...KNOWN, 0: [0.9, 150, 42.2] }, TODAY);
  await page.evaluate((days) => {
    window.__fake.setReply('get_spend_history', { ok: { days } });
    window.__fake.emit('account://glance', {
      state: 'ok',
      balance: 42.2,
      todaySpend: 0.9,
      requests: 150,
      readAt: Date.now(),
    });
  }, updated);
  await expect(page.locator('.figure-value')).toHaveText(['US$42.20', '3', 'US$0.90', '150']);
  await page.getByRole('button', { name: '显示表格' }).click();
  await expect(page.locator('.spend-table tbody tr').first().locator('td')).toHaveText([
    'US$0.90',
    '150',
    'US$42.20',
  ]);
});

for (const theme of ['light', 'dark'] as const) {
  test(`settings (${theme}): the tray, the refresh, the alerts and the history by keyboard`, async ({
    page,
    openApp,
    shot,
  }) => {
    const saved = { ...DEFAULT_SETTINGS, keepInTray: true };
    await openApp(
      withHistory({
        set_app_settings: [
          { ok: saved },
          { ok: { ...saved, startAtLogin: true } },
          { ok: { ...saved, startAtLogin: true, refreshMinutes: 60 } },
          {
            ok: {
              ...saved,
              startAtLogin: true,
              refreshMinutes: 60,
              balanceAlert: { on: false, below: 5 },
            },
          },
          {
            ok: {
              ...saved,
              startAtLogin: true,
              refreshMinutes: 60,
              balanceAlert: { on: true, below: 5 },
            },
          },
        ],
        clear_spend_history: { ok: null },
      }),
      { theme },
    );
    await page.getByRole('button', { name: '设置' }).click();
    await expect(page.getByRole('heading', { name: '托盘与提醒' })).toBeVisible();

    const tray = page.getByRole('checkbox', { name: '关闭窗口后保留在托盘' });
    const login = page.getByRole('checkbox', { name: '登录时启动' });
    await expect(tray).not.toBeChecked();
    // Start at login waits for the tray, and says so.
    await expect(login).toBeDisabled();
    await expect(login).toHaveAccessibleDescription('开启“关闭窗口后保留在托盘”后可用');
    const refresh = page.getByRole('combobox', { name: '刷新间隔' });
    await expect(refresh.locator('option')).toHaveText(REFRESH_MINUTES.map((m) => `每 ${m} 分钟`));
    await expect(refresh).toHaveValue('15');
    await toTop(page.locator('.app-settings'));
    await shot(`${theme}-glance-3-settings`);

    const sent = async () =>
      (await calls(page)).filter((c) => c.name === 'set_app_settings').map((c) => c.args.settings);
    await tray.focus();
    await page.keyboard.press('Space');
    await expect(login).toBeEnabled();
    await page.keyboard.press('Tab');
    await expect(login).toBeFocused();
    await page.keyboard.press('Space');
    await expect(login).toBeChecked();
    await page.keyboard.press('Tab');
    await expect(refresh).toBeFocused();
    await refresh.selectOption('60');
    await expect.poll(async () => (await sent()).length).toBe(3);

    // An amount that is not one shows at its field and is not sent.
    const balanceLine = page.getByRole('textbox', { name: '余额提醒阈值（US$）' });
    await balanceLine.fill('-5');
    await balanceLine.press('Enter');
    await expect(balanceLine).toHaveAttribute('aria-invalid', 'true');
    await expect(balanceLine).toHaveAccessibleDescription('请输入不小于 0 的金额，或留空');
    await balanceLine.fill('5');
    await balanceLine.press('Enter');
    await expect(balanceLine).not.toHaveAttribute('aria-invalid');
    await page.getByRole('checkbox', { name: '余额低于' }).check();
    await expect.poll(async () => (await sent()).length).toBe(5);
    expect(await sent()).toEqual([
      saved,
      { ...saved, startAtLogin: true },
      { ...saved, startAtLogin: true, refreshMinutes: 60 },
      { ...saved, startAtLogin: true, refreshMinutes: 60, balanceAlert: { on: false, below: 5 } },
      { ...saved, startAtLogin: true, refreshMinutes: 60, balanceAlert: { on: true, below: 5 } },
    ]);
    await expect(
      page.getByRole('checkbox', { name: '密钥额度用到 80% 和 100% 时提醒' }),
    ).not.toBeChecked();

    // Clearing the history asks first.
    let question = '';
    page.once('dialog', (dialog) => {
      question = dialog.message();
      void dialog.accept();
    });
    await page.getByRole('button', { name: '清除消费记录' }).click();
    await expect(page.locator('.banner-success')).toHaveText('消费记录已清除');
    expect(question).toBe('确定清除全部消费记录？此操作不可撤销。');
    await toTop(page.locator('.app-settings'));
    await shot(`${theme}-glance-4-settings-changed`);
  });
}

test('settings in English: the section, a refusal shown at its control', async ({
  page,
  openApp,
  shot,
}) => {
  // The budget alert on without its amount; the amount typed is refused.
  const settings = { ...DEFAULT_SETTINGS, budgetAlert: { on: true, above: null } };
  const refusal = { err: 'Invalid settings: budgetAlert.above' };
  await openApp(english({ get_app_settings: { ok: settings }, set_app_settings: refusal }));
  await page.getByRole('button', { name: 'Settings' }).click();
  await expect(page.getByRole('heading', { name: 'Tray and alerts' })).toBeVisible();
  await expect(
    page.getByRole('checkbox', { name: 'Keep running in the tray when the window is closed' }),
  ).toBeVisible();
  await expect(page.getByRole('checkbox', { name: 'Start at login' })).toBeDisabled();
  await expect(
    page.getByRole('combobox', { name: 'Refresh interval' }).locator('option'),
  ).toHaveText(REFRESH_MINUTES.map((m) => `Every ${m} minutes`));
  // On, but no line yet: it says no alert comes.
  const budget = page.getByRole('textbox', { name: 'Daily budget (US$)' });
  await expect(budget).toHaveAccessibleDescription('No alert until an amount is set');
  await budget.fill('12.5');
  await budget.press('Enter');
  await expect(budget).toHaveAccessibleDescription('Invalid settings: budgetAlert.above');
  // The amount stays as typed beside the refusal; the settings are the saved ones.
  await expect(budget).toHaveValue('12.5');
  await expect(budget).toHaveAttribute('aria-invalid', 'true');
  expect(await cjkTexts(page, ['简体中文'])).toEqual([]);
  await toTop(page.locator('.app-settings'));
  await shot('en-light-glance-3-settings');
});
