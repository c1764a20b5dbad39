export type Theme = 'light' | 'dark';

export const THEME_STORAGE_KEY = 'velmar-theme';

/** The stored theme: dark only for exactly "dark", light otherwise. */
export function readStoredTheme(storage: Storage | undefined): Theme {
  try {
    return storage?.getItem(THEME_STORAGE_KEY) === 'dark' ? 'dark' : 'light';
  } catch {
    return 'light';
  }
}

/** Puts the theme on the root element and remembers it. */
export function applyTheme(theme: Theme, root: HTMLElement, storage: Storage | undefined): void {
  root.setAttribute('data-theme', theme);
  try {
    storage?.setItem(THEME_STORAGE_KEY, theme);
  } catch {
    // Storage can be unavailable (private mode, quota): the theme still applies.
  }
}

export function localStore(): Storage | undefined {
  try {
    return window.localStorage;
  } catch {
    return undefined;
  }
}
