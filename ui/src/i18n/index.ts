// The interface's language: the current catalogue of texts (t()), switching
// it, and the user's remembered choice. Each language's catalogue is a chunk
// of its own, fetched the first time it is needed: the page loads the one of
// its first language before it renders (firstLanguage), so a page in one
// language never carries the texts of another it does not show.

import type { Texts } from './zh';

export type { Texts };

/** A language the interface has texts in. */
export type Language = 'zh' | 'en';
/** The user's choice: a language, or whatever the desktop's is. */
export type LanguageChoice = 'system' | Language;

export const LANGUAGES: readonly Language[] = ['zh', 'en'];

/** Each language by its own name, the same in every language. */
export const LANGUAGE_NAMES: Readonly<Record<Language, string>> = {
  zh: '简体中文',
  en: 'English',
};

export const LANGUAGE_STORAGE_KEY = 'velmar-language';

const IMPORTS: Readonly<Record<Language, () => Promise<Texts>>> = {
  zh: () => import('./zh').then(({ zh }) => zh),
  en: () => import('./en').then(({ en }) => en),
};

const loaded: Partial<Record<Language, Texts>> = {};
// A catalogue on its way: whoever asks for it meanwhile waits for the same fetch.
const loading: Partial<Record<Language, Promise<Texts>>> = {};
let current: Texts | undefined;
let selected: Language = 'zh';

/** The current catalogue; one has been selected before anything renders. */
export function t(): Texts {
  if (!current) throw new Error('no catalogue of texts has been selected yet');
  return current;
}

/** The current language. */
export function currentLanguage(): Language {
  return selected;
}

/** The current locale for Intl ("zh-CN", "en-US"). */
export function locale(): string {
  return t().locale;
}

/** The catalogue of `language`, fetched the first time it is needed (again after a failed fetch). */
export function loadTexts(language: Language): Promise<Texts> {
  const known = loaded[language];
  if (known) return Promise.resolve(known);
  return (loading[language] ??= IMPORTS[language]().then(
    (texts) => {
      loaded[language] = texts;
      return texts;
    },
    (failure: unknown) => {
      delete loading[language];
      throw failure;
    },
  ));
}

/** Whether `locale` (a locale name or language tag) is English, as the native side decides. */
function isEnglishLocale(locale: string): boolean {
  return /^en(?:$|[-_.@])/.test(locale);
}

/**
 * The language the page most likely shows first, whose texts it loads before
 * it renders: the remembered one, or for "system" the desktop's as the
 * browser reports it (English when its locale is, else Chinese, as the native
 * side decides). The native side's answer still decides what shows.
 */
export function firstLanguage(choice: LanguageChoice, browserLocale: string | undefined): Language {
  if (choice !== 'system') return choice;
  return browserLocale && isEnglishLocale(browserLocale) ? 'en' : 'zh';
}

/**
 * Makes `language` current. Its catalogue must be loaded (loadTexts);
 * answers whether it was, else nothing changes.
 */
export function selectLanguage(language: Language): boolean {
  const texts = loaded[language];
  if (!texts) return false;
  current = texts;
  selected = language;
  return true;
}

/** Every catalogue loaded so far, Chinese first. */
export function loadedTexts(): Texts[] {
  return LANGUAGES.flatMap((language) => loaded[language] ?? []);
}

export function isLanguageChoice(value: unknown): value is LanguageChoice {
  return value === 'system' || value === 'zh' || value === 'en';
}

/** The remembered choice: "system" unless one of the others was stored exactly. */
export function readStoredLanguage(storage: Storage | undefined): LanguageChoice {
  try {
    const stored = storage?.getItem(LANGUAGE_STORAGE_KEY);
    return isLanguageChoice(stored) ? stored : 'system';
  } catch {
    return 'system';
  }
}

/** Remembers the choice; storage that cannot be written leaves it for this run only. */
export function storeLanguage(choice: LanguageChoice, storage: Storage | undefined): void {
  try {
    storage?.setItem(LANGUAGE_STORAGE_KEY, choice);
  } catch {
    // Storage can be unavailable (private mode, quota): the choice still applies.
  }
}
