import { describe, expect, it } from 'vitest';
import { AppStore } from '../../src/store';
import { applyTheme, readStoredTheme } from '../../src/theme';

describe('theme', () => {
  it.each([
    ['dark', 'dark'],
    ['Dark', 'light'],
    ['dark ', 'light'],
    ['light', 'light'],
    ['', 'light'],
    [null, 'light'],
  ])('stored %j starts as %s', (stored, expected) => {
    if (stored !== null) window.localStorage.setItem('velmar-theme', stored);
    expect(readStoredTheme(window.localStorage)).toBe(expected);
    expect(
      new AppStore({
        storage: window.localStorage,
        root: document.documentElement,
        confirm: () => true,
      }).get().theme,
    ).toBe(expected);
  });

  it('storage that throws gives the light theme and still applies the chosen one', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
    } as unknown as Storage;
    expect(readStoredTheme(broken)).toBe('light');
    applyTheme('dark', document.documentElement, broken);
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
  });

  it('a theme change is written to the root and to storage', () => {
    const store = new AppStore({
      storage: window.localStorage,
      root: document.documentElement,
      confirm: () => true,
    });
    store.setTheme('dark');
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect(window.localStorage.getItem('velmar-theme')).toBe('dark');
    store.setTheme('light');
    expect(window.localStorage.getItem('velmar-theme')).toBe('light');
  });
});
