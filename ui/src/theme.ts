/** The colours the page shows. */
export type Theme = 'light' | 'dark';

/** What the user chose: a theme, or the desktop's ("system", the default). */
export type ThemeChoice = Theme | 'system';

export const THEME_STORAGE_KEY = 'velmar-theme';

/** The desktop's light or dark preference, and its changes. */
export interface ColorScheme {
  prefersDark(): boolean;
  /** Calls `changed` whenever the preference changes; returns the function that stops it. */
  watch(changed: () => void): () => void;
}

/**
 * The stored choice: a missing value (or no storage) follows the desktop;
 * exactly "dark" or "system" is that; any other value is the light theme.
 */
export function readStoredTheme(storage: Storage | undefined): ThemeChoice {
  let stored: string | null;
  try {
    stored = storage?.getItem(THEME_STORAGE_KEY) ?? null;
  } catch {
    return 'system';
  }
  if (stored === null || stored === 'system') return 'system';
  return stored === 'dark' ? 'dark' : 'light';
}

/** The theme a choice shows now. */
export function resolveTheme(choice: ThemeChoice, scheme: ColorScheme | undefined): Theme {
  if (choice !== 'system') return choice;
  return scheme?.prefersDark() ? 'dark' : 'light';
}

/** Puts the theme on the root element and remembers the choice it came from. */
export function applyTheme(
  theme: Theme,
  root: HTMLElement,
  storage: Storage | undefined,
  choice: ThemeChoice = theme,
): void {
  root.setAttribute('data-theme', theme);
  try {
    storage?.setItem(THEME_STORAGE_KEY, choice);
  } catch {
    // Storage can be unavailable (private mode, quota): the theme still applies.
  }
}

/** The window's own preference query; undefined where there is none. */
export function windowColorScheme(): ColorScheme | undefined {
  if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return undefined;
  const query = window.matchMedia('(prefers-color-scheme: dark)');
  return {
    prefersDark: () => query.matches,
    watch: (changed) => {
      query.addEventListener('change', changed);
      return () => query.removeEventListener('change', changed);
    },
  };
}

export function localStore(): Storage | undefined {
  try {
    return window.localStorage;
  } catch {
    return undefined;
  }
}
