import { fireEvent, render, screen, within } from '@testing-library/preact';
import { describe, expect, it, vi } from 'vitest';
import { OverviewPage, ToolRow } from '../../src/pages/OverviewPage';
import { overviewFigures } from '../../src/domain/account';
import { AppStore } from '../../src/store';
import type { ToolStatus } from '../../src/types';
import { FakeBridge, settle, toolStatus } from './fakeBridge';

describe('overview figures', () => {
  const none = '暂无数据';
  it.each([
    ['no overview yet', null, [none, none, none, none]],
    ['an empty overview', {}, [none, '0', none, none]],
    [
      'balance null is skipped for quota',
      { profile: { balance: null, quota: 5 } },
      ['US$5.00', '0', none, none],
    ],
    ['balance as text', { profile: { balance: '12.3' } }, ['US$12.30', '0', none, none]],
    [
      'remaining_balance last',
      { profile: { remaining_balance: 1234.5 } },
      ['US$1,234.50', '0', none, none],
    ],
    [
      'keys total 0 falls back to the list',
      { keys: { total: 0, items: [{}, {}] } },
      [none, '2', none, none],
    ],
    ['keys as a plain array', { keys: [{}, {}, {}] }, [none, '3', none, none]],
    ['keys as an empty object', { keys: {} }, [none, '0', none, none]],
    ['keys total_count', { keys: { total_count: '7', items: [{}] } }, [none, '7', none, none]],
    [
      'usage figures',
      { usage: { today_cost: null, cost_today: '0.5', request_count: 12345 } },
      [none, '0', 'US$0.50', '12,345'],
    ],
    [
      'usage fallbacks',
      { usage: { total_cost: 3, total_requests: '', requests: 8 } },
      [none, '0', 'US$3.00', '8'],
    ],
  ])('%s', (_case, overview, expected) => {
    const f = overviewFigures(overview);
    expect([f.balance, f.keys, f.todayCost, f.requests]).toEqual(expected);
  });
});

function renderRow(
  t: ToolStatus,
  busy = false,
  more: { confirmed?: boolean; checking?: boolean } = {},
) {
  const handlers = {
    onLaunch: vi.fn(),
    onConfigure: vi.fn(),
    onInstall: vi.fn(),
    onUninstall: vi.fn(),
  };
  const view = render(
    <ul>
      <ToolRow tool={t} busy={busy} {...more} {...handlers} />
    </ul>,
  );
  const row = view.container.querySelector('li')!;
  const buttons = () =>
    within(row)
      .queryAllByRole('button')
      .map(
        (b) =>
          `${b.textContent || b.getAttribute('aria-label')}${(b as HTMLButtonElement).disabled ? ' (disabled)' : ''}`,
      );
  return { row, handlers, buttons };
}

describe('tool rows', () => {
  it.each([
    ['installed, configurable', toolStatus('codex'), '2.0.1', ['启动', '配置', 'codex 名 更多']],
    [
      'installed without version',
      toolStatus('grok', { version: null }),
      '已安装',
      ['启动', '配置', 'grok 名 更多'],
    ],
    [
      'installed with an empty version',
      toolStatus('pi', { version: '' }),
      '已安装',
      ['启动', '配置', 'pi 名 更多'],
    ],
    [
      'installed openclaw: no configure',
      toolStatus('openclaw'),
      '2.0.1',
      ['启动', 'openclaw 名 更多'],
    ],
    [
      'not installed, installable',
      toolStatus('claude', { installed: false, version: null }),
      '未安装',
      ['安装', 'claude 名 更多 (disabled)'],
    ],
    [
      'desktop app not installed: store hint',
      toolStatus('chatgpt-desktop', { installed: false, version: null }),
      '未安装',
      ['chatgpt-desktop 名 更多 (disabled)'],
    ],
    [
      'desktop app installed',
      toolStatus('claude-desktop'),
      '2.0.1',
      ['启动', 'claude-desktop 名 更多'],
    ],
  ])('%s', (_case, t, statusLine, expectedButtons) => {
    const { row, buttons } = renderRow(t);
    expect(row.querySelector('.tool-name')?.textContent).toBe(t.name);
    expect(row.querySelector('.tool-status')?.textContent).toBe(statusLine);
    expect(row.querySelector('.status-dot')?.classList.contains('installed')).toBe(t.installed);
    expect(buttons()).toEqual(expectedButtons);
    expect(within(row).queryByText('官方商店') !== null).toBe(!t.installed && !t.supportsInstall);
  });

  it('busy disables every action of the row', () => {
    const installed = renderRow(toolStatus('codex'), true);
    expect(installed.buttons()).toEqual([
      '启动 (disabled)',
      '配置 (disabled)',
      'codex 名 更多 (disabled)',
    ]);
    installed.row.remove();
    const missing = renderRow(toolStatus('pi', { installed: false }), true);
    expect(missing.buttons()).toEqual(['安装 (disabled)', 'pi 名 更多 (disabled)']);
  });

  it('a remembered row waits for the detection, quietly; one that no longer holds says so', () => {
    const remembered = renderRow(toolStatus('codex'), false, { confirmed: false });
    expect(remembered.buttons()).toEqual([
      '启动 (disabled)',
      '配置 (disabled)',
      'codex 名 更多 (disabled)',
    ]);
    expect(within(remembered.row).getByText('2.0.1')).toBeTruthy();
    expect(remembered.row.getAttribute('aria-busy')).toBe('true');
    // No spinner anywhere in the row.
    expect(remembered.row.querySelector('.spin')).toBeNull();
    remembered.row.remove();
    const missing = renderRow(toolStatus('pi', { installed: false }), false, { confirmed: false });
    expect(missing.buttons()).toEqual(['安装 (disabled)', 'pi 名 更多 (disabled)']);
    missing.row.remove();
    const checking = renderRow(toolStatus('claude', { version: null }), false, {
      confirmed: false,
      checking: true,
    });
    expect(within(checking.row).getByText('正在检测…')).toBeTruthy();
    checking.row.remove();
    const confirmed = renderRow(toolStatus('codex'));
    expect(confirmed.row.getAttribute('aria-busy')).toBeNull();
    expect(confirmed.buttons()).toEqual(['启动', '配置', 'codex 名 更多']);
  });

  it('the more button has its tooltip and opens the popup; the layer closes it', () => {
    const { row, handlers } = renderRow(toolStatus('codex'));
    const more = within(row).getByRole('button', { name: 'codex 名 更多' });
    expect(more.getAttribute('data-tooltip')).toBe('更多');
    fireEvent.click(more);
    fireEvent.click(screen.getByRole('button', { name: '关闭更多菜单' }));
    expect(screen.queryByRole('menuitem')).toBeNull();
    fireEvent.click(more);
    fireEvent.click(screen.getByRole('menuitem', { name: '卸载' }));
    expect(screen.queryByRole('menuitem')).toBeNull();
    expect(handlers.onUninstall).toHaveBeenCalledTimes(1);
  });

  it('each action calls its own handler', () => {
    const a = renderRow(toolStatus('codex'));
    fireEvent.click(within(a.row).getByRole('button', { name: '启动' }));
    fireEvent.click(within(a.row).getByRole('button', { name: '配置' }));
    expect([
      a.handlers.onLaunch.mock.calls.length,
      a.handlers.onConfigure.mock.calls.length,
    ]).toEqual([1, 1]);
    a.row.remove();
    const b = renderRow(toolStatus('pi', { installed: false }));
    fireEvent.click(within(b.row).getByRole('button', { name: '安装' }));
    expect(b.handlers.onInstall).toHaveBeenCalledTimes(1);
  });
});

describe('overview page', () => {
  function page(confirmAnswer: boolean) {
    const bridge = new FakeBridge().install();
    const confirm = vi.fn(() => confirmAnswer);
    const store = new AppStore({ storage: undefined, root: document.documentElement, confirm });
    store.update({
      phase: 'ready',
      tools: [
        toolStatus('codex', { installed: false }),
        toolStatus('claude'),
        toolStatus('claude-desktop'),
      ],
      toolsConfirmed: true,
    });
    const rerender = () => view.rerender(<OverviewPage store={store} state={store.get()} />);
    const view = render(<OverviewPage store={store} state={store.get()} />);
    store.subscribe(rerender);
    return { bridge, store, confirm };
  }

  it('shows the header, figures, section and tool list', () => {
    page(true);
    for (const text of [
      'VELMAR',
      '概览',
      '账户余额',
      'API 密钥',
      '今日消费',
      '请求数',
      '智能体',
      '安装、配置并启动本机 AI 工具。',
    ]) {
      expect(screen.getByText(text)).toBeTruthy();
    }
    expect(screen.getAllByText('暂无数据')).toHaveLength(4);
    expect(screen.getByRole('button', { name: '刷新' }).getAttribute('data-tooltip')).toBe('刷新');
    expect(screen.getAllByRole('listitem')).toHaveLength(3);
  });

  it('declining the install question calls nothing and leaves the banners untouched', async () => {
    const { bridge, store, confirm } = page(false);
    store.update({ errorText: '旧错误', successText: '旧成功' });
    fireEvent.click(screen.getByRole('button', { name: '安装' }));
    await settle();
    expect(confirm).toHaveBeenCalledWith('确定安装 codex 名？安装器将运行官方 npm 包安装命令。');
    expect(bridge.calls).toEqual([]);
    expect(store.get()).toMatchObject({ errorText: '旧错误', successText: '旧成功', busy: false });
  });

  it('while an install runs, "启动" of another tool is disabled and does nothing', async () => {
    const { bridge } = page(true);
    fireEvent.click(screen.getByRole('button', { name: '安装' }));
    await settle();
    const launches = screen.getAllByRole('button', { name: '启动' }) as HTMLButtonElement[];
    expect(launches.every((b) => b.disabled)).toBe(true);
    fireEvent.click(launches[0]!);
    await settle();
    expect(bridge.names()).toEqual(['install_tool']);
  });

  it('the refresh button spins and is disabled while refreshing', async () => {
    const { bridge } = page(true);
    fireEvent.click(screen.getByRole('button', { name: '刷新' }));
    await settle();
    const refresh = screen.getByRole('button', { name: '刷新' }) as HTMLButtonElement;
    expect(refresh.disabled).toBe(true);
    expect(refresh.querySelector('svg')?.classList.contains('spin')).toBe(true);
    bridge.answer('get_overview', {});
    bridge.answer('list_api_keys', []);
    bridge.answer('get_tool_statuses', []);
    await settle();
    expect((screen.getByRole('button', { name: '刷新' }) as HTMLButtonElement).disabled).toBe(
      false,
    );
  });
});
