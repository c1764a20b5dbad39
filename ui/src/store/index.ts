// The interface's store: the core (state, update, subscribers, the busy
// mechanism) and its slices by concern, each acting through the api module:
// session (phases, restore, sign-in, sign-out), account (overview, keys),
// tools (tool list and actions) and configuration (configure, undo, backups,
// connection states) and glance (the app's settings, the history of spend,
// the native side's events). Components read the state and call the slices; none
// reaches the native side itself. The store also holds the language: the
// native side is told it first, and the page's texts follow.

import { commands } from '../api';
import {
  currentLanguage,
  loadTexts,
  readStoredLanguage,
  selectLanguage,
  storeLanguage,
  t,
  type Language,
  type LanguageChoice,
} from '../i18n';
import { applyTheme, readStoredTheme, resolveTheme, type ThemeChoice } from '../theme';
import type { Page } from '../types';
import { AccountSlice } from './account';
import { ConfigurationSlice } from './configuration';
import {
  IDLE_DIALOG_CALL,
  NO_BANNERS,
  StoreCore,
  useAppState,
  type AppState,
  type StoreEnvironment,
} from './core';
import { GlanceSlice } from './glance';
import { SessionSlice } from './session';
import { ToolsSlice } from './tools';
import { benchMark } from '../bench';

export { useAppState, type AppState, type StoreEnvironment };

/** How long the page waits for the native side to take its language before it goes on without. */
export const LANGUAGE_WAIT_MS = 5000;

export class AppStore {
  readonly core: StoreCore;
  readonly account: AccountSlice;
  readonly session: SessionSlice;
  readonly configuration: ConfigurationSlice;
  readonly tools: ToolsSlice;
  readonly glance: GlanceSlice;
  // Only the newest language choice is applied.
  private languageSequence = 0;
  private started: Promise<void> | null = null;

  constructor(env: StoreEnvironment) {
    const themeChoice = readStoredTheme(env.storage);
    this.core = new StoreCore(env, {
      phase: 'loading',
      user: null,
      page: 'overview',
      theme: resolveTheme(themeChoice, env.colorScheme),
      themeChoice,
      languageChoice: readStoredLanguage(env.storage),
      language: 'zh',
      languageSettled: false,
      overview: null,
      tools: [],
      toolsConfirmed: false,
      checkingTools: [],
      keys: [],
      keysComplete: false,
      busy: false,
      refreshing: false,
      errorText: '',
      successText: '',
      restoreSequence: 0,
      dialog: null,
      dialogCall: IDLE_DIALOG_CALL,
      signIn: { waiting: false, error: '', link: null, expired: false },
      backupSections: null,
      configStates: [],
      undo: null,
      appSettings: null,
      settingsStatus: { loading: false, error: '', field: null },
      spendHistory: null,
      historyError: '',
      spendTableShown: false,
      exporting: false,
      glance: null,
    });
    this.account = new AccountSlice(this.core);
    this.glance = new GlanceSlice(this.core);
    this.session = new SessionSlice(this.core, this.account, this.glance);
    this.configuration = new ConfigurationSlice(this.core);
    this.tools = new ToolsSlice(this.core, this.configuration);
  }

  get(): AppState {
    return this.core.get();
  }

  subscribe(listener: () => void): () => void {
    return this.core.subscribe(listener);
  }

  update(patch: Partial<AppState>): void {
    this.core.update(patch);
  }

  /**
   * Runs once, as the page loads. The remembered language goes to the
   * native side first (it takes it before the calls after it), and the first
   * calls follow at once without waiting for its answer; what they answer is
   * applied once the language's texts are there. The page starts it before
   * its first render; asking again (the mounted interface does) gets the
   * same start.
   */
  start(): Promise<void> {
    return (this.started ??= this.run());
  }

  private async run(): Promise<void> {
    this.setTheme(this.get().themeChoice);
    const texts = this.applyLanguage(this.get().languageChoice);
    await Promise.all([
      texts,
      this.tools.loadTools({ remembered: true, after: texts }),
      this.session.restore(texts),
      texts.then(() => this.glance.loadSettings()),
    ]);
  }

  /**
   * The settings page's "语言": remembered, told to the native side and shown
   * at once. The tool list is read again for its names in the new language;
   * calls already on their way answer in the language they were made in.
   * The banners go: their texts are in the language they were made in.
   */
  async setLanguage(choice: LanguageChoice): Promise<void> {
    storeLanguage(choice, this.core.env.storage);
    this.update(NO_BANNERS);
    if (await this.applyLanguage(choice)) await this.tools.loadTools({ remembered: true });
  }

  /**
   * Tells the native side the choice and makes the language it answers with
   * current (its texts loaded first). Without an answer in time, a language
   * chosen by name still applies and "system" shows Chinese. Answers whether
   * this choice was applied (a newer one replaces it).
   */
  private async applyLanguage(choice: LanguageChoice): Promise<boolean> {
    const sequence = ++this.languageSequence;
    this.update({ languageChoice: choice });
    let language: Language = choice === 'system' ? 'zh' : choice;
    try {
      language = (await bounded(commands.setLanguage({ language: choice }), LANGUAGE_WAIT_MS))
        .language;
      benchMark('language-answered');
    } catch {
      // the fallback above
    }
    try {
      await loadTexts(language);
    } catch {
      language = 'zh';
      // Without Chinese either, the catalogue already current stays.
      await loadTexts(language).catch(() => undefined);
    }
    if (sequence !== this.languageSequence) return false;
    if (!selectLanguage(language)) language = currentLanguage();
    const { root } = this.core.env;
    const texts = t();
    root.setAttribute('lang', texts.locale);
    root.ownerDocument.title = texts.appName;
    this.update({ language, languageSettled: true });
    return true;
  }

  /**
   * The overview page's refresh button, an action of its own: the banners of
   * the last one go. The history is read after the overview, which records
   * today's figures in it.
   */
  async refresh(): Promise<void> {
    if (this.get().refreshing) return;
    this.update({ refreshing: true, ...NO_BANNERS });
    try {
      await Promise.all([
        this.account.loadData().then(() => this.glance.loadHistory()),
        this.tools.loadTools({ remembered: true }),
      ]);
    } finally {
      this.update({ refreshing: false });
    }
  }

  /** Shows the chosen theme and remembers the choice. */
  setTheme(choice: ThemeChoice): void {
    const theme = resolveTheme(choice, this.core.env.colorScheme);
    this.update({ theme, themeChoice: choice });
    applyTheme(theme, this.core.env.root, this.core.env.storage, choice);
  }

  /**
   * Follows the desktop's light or dark preference for the page's whole life
   * while the choice is "跟随系统". Returns the function that ends it.
   */
  followColorScheme(): () => void {
    const scheme = this.core.env.colorScheme;
    if (!scheme) return () => {};
    return scheme.watch(() => {
      const { themeChoice, theme } = this.get();
      if (themeChoice !== 'system') return;
      const now = resolveTheme('system', scheme);
      if (now === theme) return;
      this.update({ theme: now });
      this.core.env.root.setAttribute('data-theme', now);
    });
  }

  setPage(page: Page): void {
    this.update({ page });
  }

  closeError(): void {
    this.update({ errorText: '' });
  }

  closeSuccess(): void {
    this.update({ successText: '' });
  }

  closeDialog(): void {
    this.update({ dialog: null });
  }

  /** The open dialog's error line goes (its input changed). */
  clearDialogError(): void {
    const call = this.get().dialogCall;
    if (call.error !== '') this.update({ dialogCall: { ...call, error: '' } });
  }
}

/** The promise's outcome, or a failure once `ms` have passed without one. */
function bounded<T>(promise: Promise<T>, ms: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error('timed out')), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}
