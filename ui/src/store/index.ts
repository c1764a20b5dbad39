// The interface's store: the core (state, update, subscribers, the busy
// mechanism) and its slices by concern, each acting through the api module:
// session (phases, restore, sign-in, sign-out), account (overview, keys),
// tools (tool list and actions) and configuration (configure, undo, backups,
// connection states). Components read the state and call the slices; none
// reaches the native side itself.

import { applyTheme, readStoredTheme, type Theme } from '../theme';
import type { Page } from '../types';
import { AccountSlice } from './account';
import { ConfigurationSlice } from './configuration';
import {
  IDLE_DIALOG_CALL,
  StoreCore,
  useAppState,
  type AppState,
  type StoreEnvironment,
} from './core';
import { SessionSlice } from './session';
import { ToolsSlice } from './tools';

export { useAppState, type AppState, type StoreEnvironment };

export class AppStore {
  readonly core: StoreCore;
  readonly account: AccountSlice;
  readonly session: SessionSlice;
  readonly configuration: ConfigurationSlice;
  readonly tools: ToolsSlice;

  constructor(env: StoreEnvironment) {
    this.core = new StoreCore(env, {
      phase: 'loading',
      user: null,
      page: 'overview',
      theme: readStoredTheme(env.storage),
      overview: null,
      tools: [],
      keys: [],
      keysComplete: false,
      busy: false,
      refreshing: false,
      errorText: '',
      successText: '',
      restoreSequence: 0,
      dialog: null,
      dialogCall: IDLE_DIALOG_CALL,
      signIn: { waiting: false, error: '' },
      backupSections: null,
      configStates: [],
      undo: null,
    });
    this.account = new AccountSlice(this.core);
    this.session = new SessionSlice(this.core, this.account);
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

  /** Runs once when the interface mounts. */
  async start(): Promise<void> {
    applyTheme(this.get().theme, this.core.env.root, this.core.env.storage);
    await Promise.all([this.tools.loadTools(), this.session.restore()]);
  }

  /** The overview page's refresh button. */
  async refresh(): Promise<void> {
    if (this.get().refreshing) return;
    this.update({ refreshing: true, errorText: '' });
    try {
      await Promise.all([this.account.loadData(), this.tools.loadTools()]);
    } finally {
      this.update({ refreshing: false });
    }
  }

  setTheme(theme: Theme): void {
    this.update({ theme });
    applyTheme(theme, this.core.env.root, this.core.env.storage);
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
