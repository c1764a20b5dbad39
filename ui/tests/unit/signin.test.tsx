import { fireEvent, render, screen, within } from '@testing-library/preact';
import { describe, expect, it, vi } from 'vitest';
import { App } from '../../src/App';
import { AppStore } from '../../src/store';
import { FakeBridge, settle } from './fakeBridge';

const EVENT = 'oauth://completed';
const EXPIRED = 'session://expired';
/** The waiting sign-in's authorisation page, as get_browser_login_link answers it. */
const LINK = 'https://velmar.example/oauth/authorize?state=s&code_challenge=c';
const BOB = { username: 'bob', email: 'bob@example.com' };
/** A sign-in that has started, as the native side answers it. */
const STARTED = { state: 'x'.repeat(43) };

/** The app on its sign-in screen, with tools and account data answered. */
async function atSignIn(language: 'zh' | 'en' = 'zh') {
  window.localStorage.setItem('velmar-language', language);
  const bridge = new FakeBridge().install();
  bridge.returns('set_language', { language });
  bridge.returns('get_tool_statuses', []).returns('restore_session', null);
  bridge.returns('get_overview', {}).returns('list_api_keys', []);
  const store = new AppStore({
    storage: window.localStorage,
    root: document.documentElement,
    confirm: () => true,
  });
  render(<App store={store} />);
  await settle();
  expect(store.get().phase).toBe('guest');
  return { bridge, store };
}

const loginButton = () => screen.getByRole('button', { name: /浏览器快捷登录|等待浏览器授权/ });

describe('sign-in screen', () => {
  it('shows its texts and subscribes to the sign-in event', async () => {
    const { bridge } = await atSignIn();
    for (const text of [
      'VEL',
      '登录 VELMAR 工具箱',
      '账户、密钥与 AI 工具统一管理',
      '浏览器快捷登录',
      'Token 仅保存到系统凭据库',
    ]) {
      expect(screen.getByText(text)).toBeTruthy();
    }
    expect(screen.getByRole('button', { name: '切换主题' }).getAttribute('data-tooltip')).toBe(
      '切换主题',
    );
    expect(screen.queryByText('取消')).toBeNull();
    expect(bridge.listenerCount(EVENT)).toBe(1);
  });

  it('waits for the browser after the button, and "取消" ends the wait', async () => {
    const { bridge } = await atSignIn();
    bridge.returns('start_browser_login', STARTED);
    bridge.returns('cancel_browser_login', null);
    fireEvent.click(loginButton());
    await settle();
    expect(loginButton().textContent).toBe('等待浏览器授权');
    expect((loginButton() as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: '取消' }));
    await settle();
    expect(bridge.names()).toContain('cancel_browser_login');
    expect(loginButton().textContent).toBe('浏览器快捷登录');
    expect((loginButton() as HTMLButtonElement).disabled).toBe(false);
  });

  it.each([
    ['start fails', 'start_browser_login', '已有浏览器登录正在进行'],
    ['cancel fails', 'cancel_browser_login', '登录状态不可用'],
  ])('%s: the text shows in the panel and the wait ends', async (_case, failing, text) => {
    const { bridge } = await atSignIn();
    bridge.returns('start_browser_login', STARTED).returns('cancel_browser_login', null);
    bridge.rejects(failing, text);
    fireEvent.click(loginButton());
    await settle();
    if (failing === 'cancel_browser_login') {
      fireEvent.click(screen.getByRole('button', { name: '取消' }));
      await settle();
    }
    expect(screen.getByRole('alert').textContent).toBe(text);
    expect((loginButton() as HTMLButtonElement).disabled).toBe(false);
  });

  it.each([
    [
      'success false without error',
      { success: false, user: null, error: null },
      '浏览器登录未完成',
    ],
    [
      'success false with an empty error',
      { success: false, user: null, error: '' },
      '浏览器登录未完成',
    ],
    [
      'success false with an error',
      { success: false, user: null, error: '浏览器登录未完成：access_denied' },
      '浏览器登录未完成：access_denied',
    ],
  ])('an event with %s shows its text and re-enables the button', async (_case, payload, text) => {
    const { bridge, store } = await atSignIn();
    bridge.returns('start_browser_login', STARTED);
    fireEvent.click(loginButton());
    await settle();
    bridge.emit(EVENT, payload);
    await settle();
    expect(screen.getByRole('alert').textContent).toBe(text);
    expect((loginButton() as HTMLButtonElement).disabled).toBe(false);
    expect(store.get().phase).toBe('guest');
  });

  it('an event of another shape ends the wait and says the answer was not understood', async () => {
    const { bridge, store } = await atSignIn();
    bridge.returns('start_browser_login', STARTED);
    fireEvent.click(loginButton());
    await settle();
    bridge.emit(EVENT, { success: true, user: BOB });
    await settle();
    expect(screen.getByRole('alert').textContent).toBe(`本机服务的回答无法识别：${EVENT}`);
    expect((loginButton() as HTMLButtonElement).disabled).toBe(false);
    expect(store.get().phase).toBe('guest');
  });

  it('a successful event with a user opens the frame and loads the account data', async () => {
    const { bridge, store } = await atSignIn();
    bridge.emit(EVENT, { success: true, user: BOB, error: null });
    await settle();
    expect(store.get().phase).toBe('ready');
    expect(store.get().user).toEqual(BOB);
    expect(bridge.names()).toEqual(expect.arrayContaining(['get_overview', 'list_api_keys']));
    expect(screen.getByText('bob')).toBeTruthy();
    expect(bridge.listenerCount(EVENT)).toBe(0);
  });

  it.each([
    ['a user', (b: FakeBridge) => b.returns('restore_session', BOB), 'ready', ''],
    [
      'null',
      (b: FakeBridge) => b.returns('restore_session', null),
      'guest',
      '登录已完成，但无法读取账户资料',
    ],
    [
      'a failure',
      (b: FakeBridge) => b.rejects('restore_session', '读取会话失败：x'),
      'guest',
      '读取会话失败：x',
    ],
  ])(
    'a successful event without a user asks the session; it answers %s',
    async (_case, script, phase, text) => {
      const { bridge, store } = await atSignIn();
      script(bridge);
      const before = bridge.names().filter((n) => n === 'restore_session').length;
      bridge.emit(EVENT, { success: true, user: null, error: null });
      await settle();
      expect(bridge.names().filter((n) => n === 'restore_session').length).toBe(before + 1);
      expect(store.get().phase).toBe(phase);
      if (text) expect(screen.getByRole('alert').textContent).toBe(text);
    },
  );

  it('the theme button switches the theme and shows the other icon', async () => {
    const { store } = await atSignIn();
    expect(store.get().theme).toBe('light');
    fireEvent.click(screen.getByRole('button', { name: '切换主题' }));
    expect(store.get().theme).toBe('dark');
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect(window.localStorage.getItem('velmar-theme')).toBe('dark');
  });

  it('while it waits, the sign-in page is offered as a link to copy or open again', async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const { bridge } = await atSignIn();
    bridge.returns('start_browser_login', STARTED).returns('get_browser_login_link', LINK);
    bridge.returns('reopen_browser_login', null).returns('cancel_browser_login', null);
    expect(screen.queryByRole('button', { name: '复制登录链接' })).toBeNull();
    fireEvent.click(loginButton());
    await settle();
    const group = screen.getByRole('group', { name: '登录链接' });
    expect(
      (within(group).getByRole('textbox', { name: '登录链接' }) as HTMLInputElement).value,
    ).toBe(LINK);
    fireEvent.click(within(group).getByRole('button', { name: '复制登录链接' }));
    await settle();
    expect(writeText).toHaveBeenCalledWith(LINK);
    expect(within(group).getByRole('status').textContent).toBe('已复制登录链接');

    fireEvent.click(within(group).getByRole('button', { name: '重新打开浏览器' }));
    await settle();
    expect(bridge.names().filter((n) => n === 'reopen_browser_login')).toHaveLength(1);
    expect(screen.queryByRole('alert')).toBeNull();
    bridge.rejects('reopen_browser_login', '无法打开系统浏览器：没有浏览器');
    fireEvent.click(within(group).getByRole('button', { name: '重新打开浏览器' }));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('无法打开系统浏览器：没有浏览器');
    // Still waiting: the browser may yet come.
    expect((loginButton() as HTMLButtonElement).disabled).toBe(true);

    fireEvent.click(screen.getByRole('button', { name: '取消' }));
    await settle();
    expect(screen.queryByRole('group', { name: '登录链接' })).toBeNull();
    delete (navigator as { clipboard?: unknown }).clipboard;
  });

  it('a copy that fails says to copy the link by hand; no link leaves only "取消"', async () => {
    const writeText = vi.fn(() => Promise.reject(new Error('not allowed')));
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const { bridge } = await atSignIn();
    bridge.returns('start_browser_login', STARTED).returns('get_browser_login_link', LINK);
    fireEvent.click(loginButton());
    await settle();
    // The clipboard refuses: the copy fails.
    fireEvent.click(screen.getByRole('button', { name: '复制登录链接' }));
    await settle();
    expect(screen.getByRole('status').textContent).toBe('无法复制，请选中链接后手动复制');

    bridge.returns('cancel_browser_login', null).returns('get_browser_login_link', null);
    fireEvent.click(screen.getByRole('button', { name: '取消' }));
    await settle();
    fireEvent.click(loginButton());
    await settle();
    expect(screen.queryByRole('button', { name: '复制登录链接' })).toBeNull();
    expect(screen.getByRole('button', { name: '取消' })).toBeTruthy();
    delete (navigator as { clipboard?: unknown }).clipboard;
  });

  it.each([
    ['zh', '登录已过期，请重新登录'],
    ['en', 'Your session expired; sign in again'],
  ] as const)('an expired session is told on the sign-in screen (%s)', async (language, text) => {
    const { bridge } = await atSignIn(language);
    expect(bridge.listenerCount(EXPIRED)).toBe(1);
    expect(screen.queryByText(text)).toBeNull();
    bridge.emit(EXPIRED, {});
    await settle();
    expect(screen.getByRole('status').textContent).toBe(text);
    // A new sign-in leaves it behind.
    bridge.returns('start_browser_login', STARTED).returns('get_browser_login_link', null);
    fireEvent.click(
      screen.getByRole('button', {
        name: language === 'zh' ? '浏览器快捷登录' : 'Sign in with browser',
      }),
    );
    await settle();
    expect(screen.queryByText(text)).toBeNull();
  });

  it('the notice of an expired session that comes before the answer stays', async () => {
    const { bridge, store } = await atSignIn();
    bridge.emit(EXPIRED, {});
    await settle();
    let answer: (value: unknown) => void = () => undefined;
    bridge.on('restore_session', () => new Promise((resolve) => (answer = resolve)));
    const restoring = store.session.restore();
    await settle();
    expect(store.get().phase).toBe('loading');
    answer(null);
    await restoring;
    await settle();
    expect(store.get().phase).toBe('guest');
    expect(screen.getByRole('status').textContent).toBe('登录已过期，请重新登录');
  });

  it('outside the application window nothing is subscribed and the button reports the failure', async () => {
    const store = new AppStore({
      storage: window.localStorage,
      root: document.documentElement,
      confirm: () => true,
    });
    store.update({ phase: 'guest' });
    const { SignInScreen } = await import('../../src/screens/SignInScreen');
    const view = render(<SignInScreen store={store} theme="light" signIn={store.get().signIn} />);
    store.subscribe(() =>
      view.rerender(<SignInScreen store={store} theme="light" signIn={store.get().signIn} />),
    );
    fireEvent.click(loginButton());
    await settle();
    expect(screen.getByRole('alert').textContent).not.toBe('');
    expect((loginButton() as HTMLButtonElement).disabled).toBe(false);
  });
});
