// The interface's language: the current catalogue of texts (t()), switching
// it, and the user's remembered choice. Chinese is bundled and current until
// another language is selected; English is a chunk of its own, fetched the
// first time it is chosen.

import { zh, type Texts } from './zh';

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

const loaded: Partial<Record<Language, Texts>> = { zh };
let current: Texts = zh;
let selected: Language = 'zh';

/** The current catalogue. */
export function t(): Texts {
  return current;
}

/** The current language. */
export function currentLanguage(): Language {
  return selected;
}

/** The current locale for Intl ("zh-CN", "en-US"). */
export function locale(): string {
  return current.locale;
}

/** The catalogue of `language`, fetched the first time it is needed. */
export async function loadTexts(language: Language): Promise<Texts> {
  const known = loaded[language];
  if (known) return known;
  const { en } = await import('./en');
  loaded.en = en;
  return en;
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
