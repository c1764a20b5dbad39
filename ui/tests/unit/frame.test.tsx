import { fireEvent, render, screen } from '@testing-library/preact';
import { describe, expect, it, vi } from 'vitest';
import { App } from '../../src/App';
import { Modal } from '../../src/components/Modal';
import { accountDetail, accountName } from '../../src/domain/account';
import { AppStore } from '../../src/store';
import { FakeBridge, settle } from './fakeBridge';

describe('account block', () => {
  it.each([
    ['username first', { username: 'bob', email: 'alice@example.com' }, 'bob', 'alice@example.com'],
    [
      'email before its first at sign',
      { email: 'alice@example.com' },
      'alice',
      'alice@example.com',
    ],
    ['an empty username falls back', { username: '', email: 'a.b@x@y' }, 'a.b', 'a.b@x@y'],
    ['an email without an at sign shows whole', { email: 'carol' }, 'carol', 'carol'],
    ['an email starting with an at sign', { email: '@example.com' }, 'VELMAR 用户', '@example.com'],
    ['neither', {}, 'VELMAR 用户', '已安全登录'],
    ['no user', null, 'VELMAR 用户', '已安全登录'],
    ['values that are not text', { username: 7, email: null }, 'VELMAR 用户', '已安全登录'],
  ])('%s', (_case, user, name, detail) => {
    expect(accountName(user)).toBe(name);
    expect(accountDetail(user)).toBe(detail);
  });
});

async function readyApp(patch: Record<string, unknown> = {}) {
  const bridge = new FakeBridge().install();
  bridge
    .returns('get_tool_statuses', [])
    .returns('restore_session', { email: 'alice@example.com' });
  bridge.returns('get_overview', {}).returns('list_api_keys', []);
  const store = new AppStore({
    storage: window.localStorage,
    root: document.documentElement,
    confirm: () => true,
  });
  render(<App store={store} />);
  await settle();
  store.update(patch);
  await settle();
  return { bridge, store };
}

describe('frame', () => {
  it('shows the sidebar with brand, pages and account, and switches pages', async () => {
    const { store } = await readyApp();
    for (const text of ['VEL', 'VELMAR 工具箱', 'AI 工作台', 'alice', 'alice@example.com']) {
      expect(screen.getByText(text)).toBeTruthy();
    }
    expect(screen.getByRole('navigation', { name: '主导航' })).toBeTruthy();
    const nav = (name: string) => screen.getByRole('button', { name });
    expect(nav('概览').getAttribute('aria-current')).toBe('page');
    fireEvent.click(nav('API 密钥'));
    expect(store.get().page).toBe('keys');
    expect(screen.getByRole('heading', { name: 'API 密钥' })).toBeTruthy();
    fireEvent.click(nav('设置'));
    expect(screen.getByRole('heading', { name: '设置' })).toBeTruthy();
    expect(nav('设置').getAttribute('aria-current')).toBe('page');
  });

  it('shows both banners and each close button empties only its own text', async () => {
    const { store } = await readyApp({ errorText: '无法连接 VELMAR：x', successText: '已完成' });
    expect(screen.getByRole('alert').textContent).toContain('无法连接 VELMAR：x');
    expect(screen.getByRole('status').textContent).toContain('已完成');
    const closeButtons = screen.getAllByRole('button', { name: '关闭' });
    expect(closeButtons).toHaveLength(2);
    fireEvent.click(closeButtons[0]!);
    expect(store.get()).toMatchObject({ errorText: '', successText: '已完成' });
    expect(screen.queryByRole('alert')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(store.get().successText).toBe('');
  });

  it('the loading and recover-error screens', async () => {
    const bridge = new FakeBridge().install();
    bridge.returns('get_tool_statuses', []);
    const store = new AppStore({
      storage: window.localStorage,
      root: document.documentElement,
      confirm: () => true,
    });
    render(<App store={store} />);
    await settle();
    expect(screen.getByText('正在读取安全会话')).toBeTruthy();
    bridge.fail('restore_session', '读取会话失败：denied');
    await settle();
    expect(screen.getByRole('heading', { name: '暂时无法恢复登录' })).toBeTruthy();
    expect(screen.getByText('读取会话失败：denied')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '重试' }));
    await settle();
    expect(screen.getByText('正在读取安全会话')).toBeTruthy();
    bridge.fail('restore_session', '读取会话失败：again');
    await settle();
    fireEvent.click(screen.getByRole('button', { name: '重新登录' }));
    expect(screen.getByText('登录 VELMAR 工具箱')).toBeTruthy();
    expect(store.get().errorText).toBe('读取会话失败：again');
  });
});

describe('modal frame', () => {
  it('leaves focus where the dialog body put it', () => {
    function Body() {
      return <input aria-label="目录" ref={(el) => el?.focus()} />;
    }
    render(
      <Modal title="标题" onRequestClose={() => {}}>
        <Body />
      </Modal>,
    );
    expect(document.activeElement).toBe(screen.getByRole('textbox', { name: '目录' }));
  });

  it.each([
    [
      'a press on the backdrop',
      () => fireEvent.mouseDown(document.querySelector('.modal-backdrop')!),
      1,
    ],
    ['a press inside the dialog', () => fireEvent.mouseDown(screen.getByText('body')), 0],
    ['the close button', () => fireEvent.click(screen.getByRole('button', { name: '关闭' })), 1],
    ['Escape', () => fireEvent.keyDown(document, { key: 'Escape' }), 1],
    ['another key', () => fireEvent.keyDown(document, { key: 'Enter' }), 0],
  ])('%s asks to close %i time(s)', (_case, act, times) => {
    const onRequestClose = vi.fn();
    render(
      <Modal title="标题" onRequestClose={onRequestClose}>
        <p>body</p>
      </Modal>,
    );
    const dialog = screen.getByRole('dialog', { name: '标题' });
    expect(dialog.contains(document.activeElement)).toBe(true);
    act();
    expect(onRequestClose).toHaveBeenCalledTimes(times);
  });
});
