import { fireEvent, render, screen, within } from '@testing-library/preact';
import { describe, expect, it, vi } from 'vitest';
import { App } from '../../src/App';
import * as api from '../../src/api';
import { formatDateTime } from '../../src/domain/detailFormats';
import { formatUsd, showOrNoData } from '../../src/domain/formats';
import { keySubline, quotaText } from '../../src/domain/keyViews';
import { currentLanguage, firstLanguage, loadTexts, readStoredLanguage, t } from '../../src/i18n';
import { en } from '../../src/i18n/en';
import { zh } from '../../src/i18n/zh';
import { AppStore, LANGUAGE_WAIT_MS } from '../../src/store';
import { FakeBridge, settle } from './fakeBridge';

function setup() {
  const bridge = new FakeBridge().install();
  bridge.returns('get_tool_statuses', []).returns('restore_session', null);
  const store = new AppStore({
    storage: window.localStorage,
    root: document.documentElement,
    confirm: () => true,
  });
  return { bridge, store };
}

/** A store signed in and on the settings page, its app rendered. */
async function settingsPage(language: 'zh' | 'en' = 'zh') {
  const { bridge, store } = setup();
  bridge.returns('set_language', { language });
  bridge.returns('restore_session', { username: 'alice' });
  bridge.returns('get_overview', {}).returns('list_api_keys', []);
  render(<App store={store} />);
  await settle();
  store.setPage('settings');
  await settle();
  return { bridge, store };
}

describe('the catalogues', () => {
  it('English has every text of Chinese, each of the same kind', () => {
    const shape = (value: unknown): unknown =>
      typeof value === 'object' && value !== null
        ? Object.fromEntries(Object.entries(value).map(([k, v]) => [k, shape(v)]))
        : typeof value;
    expect(shape(en)).toEqual(shape(zh));
  });

  it('no English text holds a Chinese or full-width character', () => {
    const texts: string[] = [];
    const walk = (value: unknown) => {
      if (typeof value === 'string') texts.push(value);
      else if (typeof value === 'function') texts.push(String(value(...[['a', 'b'], 'b'])));
      else if (typeof value === 'object' && value !== null) Object.values(value).forEach(walk);
    };
    walk(en);
    expect(texts.filter((text) => /[\u3400-\u9fff\uff00-\uffef\u3000-\u303f]/.test(text))).toEqual(
      [],
    );
  });
});

describe('start-up language', () => {
  it('asks the native side with the remembered choice first and shows its language', async () => {
    window.localStorage.setItem('velmar-language', 'en');
    const { bridge, store } = setup();
    bridge.returns('set_language', { language: 'en' });
    await store.start();
    expect(bridge.calls[0]).toEqual({ name: 'set_language', args: { language: 'en' } });
    expect(store.get().languageChoice).toBe('en');
    expect(store.get().language).toBe('en');
    expect(t()).toBe(en);
    expect(document.documentElement.getAttribute('lang')).toBe('en-US');
    expect(document.title).toBe('VELMAR Toolbox');
  });

  it('the loading screen says nothing until the language is settled, then says it in that language', async () => {
    const { bridge, store } = setup();
    bridge.on('restore_session', () => new Promise(() => {}));
    const pending: ((value: unknown) => void)[] = [];
    bridge.on('set_language', () => new Promise((resolve) => pending.push(resolve)));
    render(<App store={store} />);
    await settle();
    expect(document.querySelector('main[aria-busy="true"]')).toBeTruthy();
    expect(document.querySelector('main p')).toBeNull();
    // The first calls go out at once, after set_language (which the native
    // side takes first); their answers wait for the texts.
    expect(bridge.names()[0]).toBe('set_language');
    expect(bridge.names().slice(1, 4).sort()).toEqual([
      'get_remembered_tool_statuses',
      'get_tool_statuses',
      'restore_session',
    ]);
    pending[0]!({ language: 'en' });
    await settle();
    expect(screen.getByText('Reading the secure session')).toBeTruthy();
  });

  it('the first answers wait for the language before they are shown', async () => {
    const { bridge, store } = setup();
    bridge.returns('restore_session', null);
    const pending: ((value: unknown) => void)[] = [];
    bridge.on('set_language', () => new Promise((resolve) => pending.push(resolve)));
    render(<App store={store} />);
    await settle();
    // Signed out already, but nothing is shown before the texts are there.
    expect(store.get().phase).toBe('loading');
    pending[0]!({ language: 'en' });
    await settle();
    expect(store.get().phase).toBe('guest');
    expect(currentLanguage()).toBe('en');
  });

  it.each([
    [null, 'system'],
    ['zh', 'zh'],
    ['system', 'system'],
    ['EN', 'system'],
    ['fr', 'system'],
  ])('stored %j is the choice %s', (stored, choice) => {
    if (stored !== null) window.localStorage.setItem('velmar-language', stored);
    expect(readStoredLanguage(window.localStorage)).toBe(choice);
    expect(setup().store.get().languageChoice).toBe(choice);
  });

  it.each([
    ['zh', 'en-US', 'zh'],
    ['en', 'zh-CN', 'en'],
    ['system', 'en-US', 'en'],
    ['system', 'en', 'en'],
    ['system', 'en_GB.UTF-8', 'en'],
    ['system', 'zh-CN', 'zh'],
    ['system', 'de-DE', 'zh'],
    ['system', 'eng', 'zh'],
    ['system', undefined, 'zh'],
  ] as const)(
    'the texts loaded before the first render: %s with the browser in %s, %s',
    (choice, browserLocale, language) => {
      expect(firstLanguage(choice, browserLocale)).toBe(language);
    },
  );

  it('the page starts once: a second start sends no second round of calls', async () => {
    const { bridge, store } = setup();
    bridge.returns('set_language', { language: 'zh' });
    const first = store.start();
    const second = store.start();
    await Promise.all([first, second]);
    expect(second).toBe(first);
    expect(bridge.names().filter((name) => name === 'set_language')).toHaveLength(1);
    expect(bridge.names().filter((name) => name === 'restore_session')).toHaveLength(1);
  });

  it('"system" shows the language the native side answers with', async () => {
    const { bridge, store } = setup();
    bridge.returns('set_language', { language: 'en' });
    await store.start();
    expect(bridge.calls[0]!.args).toEqual({ language: 'system' });
    expect(currentLanguage()).toBe('en');
  });

  it('a failed call: a language chosen by name still applies, "system" shows Chinese', async () => {
    window.localStorage.setItem('velmar-language', 'en');
    const first = setup();
    first.bridge.rejects('set_language', 'unknown command: set_language');
    await first.store.start();
    expect(currentLanguage()).toBe('en');
    expect(first.store.get().phase).toBe('guest');

    window.localStorage.removeItem('velmar-language');
    const second = setup();
    second.bridge.rejects('set_language', 'unknown command: set_language');
    await second.store.start();
    expect(currentLanguage()).toBe('zh');
  });

  it('an answer that never comes holds the start only for a bounded time', async () => {
    const { bridge, store } = setup();
    bridge.on('set_language', () => new Promise(() => {}));
    vi.useFakeTimers();
    try {
      const started = store.start();
      await vi.advanceTimersByTimeAsync(LANGUAGE_WAIT_MS + 1);
      await started;
    } finally {
      vi.useRealTimers();
    }
    expect(bridge.names()).toContain('restore_session');
    expect(store.get().phase).toBe('guest');
  });
});

describe('the settings row', () => {
  it('offers the three choices, the remembered one pressed', async () => {
    await settingsPage();
    const group = screen.getByRole('group', { name: '语言' });
    const buttons = within(group).getAllByRole('button');
    expect(buttons.map((b) => b.textContent)).toEqual(['跟随系统', '简体中文', 'English']);
    expect(buttons.map((b) => b.getAttribute('aria-pressed'))).toEqual(['true', 'false', 'false']);
    expect(screen.getByText('语言')).toBeTruthy();
  });

  it('choosing English tells the native side, remembers it and switches at once', async () => {
    const { bridge, store } = await settingsPage();
    bridge.returns('set_language', { language: 'en' });
    fireEvent.click(screen.getByRole('button', { name: 'English' }));
    await settle();
    expect(bridge.calls.filter((c) => c.name === 'set_language').map((c) => c.args)).toEqual([
      { language: 'system' },
      { language: 'en' },
    ]);
    expect(window.localStorage.getItem('velmar-language')).toBe('en');
    expect(store.get().languageChoice).toBe('en');
    expect(screen.getByRole('heading', { name: 'Settings' })).toBeTruthy();
    const group = screen.getByRole('group', { name: 'Language' });
    expect(
      within(group)
        .getAllByRole('button')
        .map((b) => b.textContent),
    ).toEqual(['Follow system', '简体中文', 'English']);
    expect(screen.getByRole('button', { name: 'English' }).getAttribute('aria-pressed')).toBe(
      'true',
    );
    expect(screen.getByRole('button', { name: 'Overview' })).toBeTruthy();
    // The tool names come from the native side: the list is read again in the new language.
    expect(bridge.names().filter((n) => n === 'get_tool_statuses')).toHaveLength(2);

    bridge.returns('set_language', { language: 'zh' });
    fireEvent.click(screen.getByRole('button', { name: '简体中文' }));
    await settle();
    expect(screen.getByRole('heading', { name: '设置' })).toBeTruthy();
    expect(window.localStorage.getItem('velmar-language')).toBe('zh');
    expect(document.documentElement.getAttribute('lang')).toBe('zh-CN');
    expect(document.title).toBe('VELMAR 工具箱');
  });

  it('only the newest choice applies when the answers cross', async () => {
    const { bridge, store } = await settingsPage();
    const pending: ((value: unknown) => void)[] = [];
    bridge.on('set_language', () => new Promise((resolve) => pending.push(resolve)));
    const toEnglish = store.setLanguage('en');
    const toChinese = store.setLanguage('zh');
    await settle();
    pending[1]!({ language: 'zh' });
    pending[0]!({ language: 'en' });
    await Promise.all([toEnglish, toChinese]);
    expect(store.get().language).toBe('zh');
    expect(store.get().languageChoice).toBe('zh');
    expect(currentLanguage()).toBe('zh');
  });
});

describe('formats follow the language', () => {
  it('money, dates, absent values and quotas in en-US', async () => {
    await loadTexts('en');
    const { store, bridge } = setup();
    bridge.returns('set_language', { language: 'en' });
    await store.start();
    expect(formatUsd(1234.5)).toBe('$1,234.50');
    expect(showOrNoData(undefined, formatUsd)).toBe('No data');
    expect(quotaText(0)).toBe('Unlimited');
    expect(keySubline({ id: 1, created_at: new Date(2025, 2, 7, 12).toISOString() })).toBe(
      '3/7/2025',
    );
    expect(formatDateTime(new Date(2026, 11, 15, 9, 5, 7).getTime())).toBe(
      '12/15/2026, 9:05:07 AM',
    );
  });

  it('the undo question is recognised in either language', async () => {
    await loadTexts('en');
    expect(
      api.isRemovalQuestion(
        'Undoing will remove the configuration file this write created: ~/.codex/config.toml (it is backed up first). Undo?',
      ),
    ).toBe(true);
    expect(
      api.isRemovalQuestion(
        '撤销将移除本次新建的配置文件 ~/.codex/config.toml（移除前会先备份）。确定撤销？',
      ),
    ).toBe(true);
    expect(api.isRemovalQuestion('Undoing failed: ~/.codex/config.toml')).toBe(false);
  });

  it.each([
    ['The configuration file was changed after the preview; review the new changes', true],
    ['配置文件在预览后已被修改，请查看新的更改', true],
    ['写入临时配置失败：配置文件在预览后已被修改，请查看新的更改', false],
  ])('a changed file refused in either language: %s (%s)', async (text, refused) => {
    await loadTexts('en');
    expect(api.isPreviewOutdated(text)).toBe(refused);
  });
});
