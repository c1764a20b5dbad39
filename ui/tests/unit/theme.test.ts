import { describe, expect, it } from 'vitest';
import { AppStore } from '../../src/store';
import { applyTheme, readStoredTheme, type ColorScheme } from '../../src/theme';

/** A desktop preference the test sets, telling its watchers of each change. */
function desktop(dark: boolean) {
  const watchers = new Set<() => void>();
  const scheme: ColorScheme & { set(dark: boolean): void } = {
    prefersDark: () => dark,
    watch: (changed) => {
      watchers.add(changed);
      return () => watchers.delete(changed);
    },
    set: (value) => {
      dark = value;
      for (const changed of watchers) changed();
    },
  };
  return scheme;
}

function storeWith(colorScheme?: ColorScheme) {
  return new AppStore({
    storage: window.localStorage,
    root: document.documentElement,
    confirm: () => true,
    colorScheme,
  });
}

describe('theme', () => {
  it.each([
    ['dark', false, 'dark', 'dark'],
    ['Dark', true, 'light', 'light'],
    ['dark ', true, 'light', 'light'],
    ['light', true, 'light', 'light'],
    ['', true, 'light', 'light'],
    ['system', true, 'system', 'dark'],
    ['system', false, 'system', 'light'],
    [null, true, 'system', 'dark'],
    [null, false, 'system', 'light'],
  ])('stored %j with a dark desktop %s: choice %s, shown %s', (stored, dark, choice, shown) => {
    if (stored !== null) window.localStorage.setItem('velmar-theme', stored);
    expect(readStoredTheme(window.localStorage)).toBe(choice);
    const state = storeWith(desktop(dark)).get();
    expect([state.themeChoice, state.theme]).toEqual([choice, shown]);
  });

  it('without a desktop preference, following it shows the light theme', () => {
    expect(storeWith(undefined).get()).toMatchObject({ themeChoice: 'system', theme: 'light' });
  });

  it('storage that throws follows the desktop and still applies the chosen theme', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
    } as unknown as Storage;
    expect(readStoredTheme(broken)).toBe('system');
    applyTheme('dark', document.documentElement, broken);
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
  });

  it('a theme change is written to the root and to storage', () => {
    const store = storeWith(desktop(true));
    store.setTheme('dark');
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect(window.localStorage.getItem('velmar-theme')).toBe('dark');
    store.setTheme('light');
    expect(window.localStorage.getItem('velmar-theme')).toBe('light');
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    store.setTheme('system');
    expect(window.localStorage.getItem('velmar-theme')).toBe('system');
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
  });

  it('"跟随系统" follows the desktop as it changes; a chosen theme stays', () => {
    const scheme = desktop(false);
    const store = storeWith(scheme);
    const stop = store.followColorScheme();
    store.setTheme('system');
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    scheme.set(true);
    expect(store.get().theme).toBe('dark');
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    store.setTheme('light');
    scheme.set(false);
    scheme.set(true);
    expect(store.get().theme).toBe('light');
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    stop();
    store.setTheme('system');
    scheme.set(false);
    // No longer followed once stopped.
    expect(store.get().theme).toBe('dark');
  });
});
