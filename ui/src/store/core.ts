// The store's core: the state of the whole interface, its one update and its
// subscribers, and the one busy mechanism every call the user starts runs
// through. The slices (session, account, tools, configuration) act on it.

import { useEffect, useState } from 'preact/hooks';
import { errorText } from '../api';
import type {
  AccountGlance,
  AppSettings,
  BackupSection,
  SpendDay,
  ToolConfigState,
  ToolStatus,
} from '../api';
import type { SettingsField } from '../domain/appSettings';
import type { Language, LanguageChoice } from '../i18n';
import type { ColorScheme, Theme, ThemeChoice } from '../theme';
import type { OpenDialog, Overview, Page, Phase, User } from '../types';

/** The call of the open dialog that runs, and the last one's failure. */
export interface DialogCall {
  /** The call's name (a dialog shows its spinner and locks its controls); null when none runs. */
  running: string | null;
  /** What the call acts on, when the dialog has several (which row's spinner). */
  subject: string;
  /** The last call's failure, shown in the dialog; empty again when the next starts. */
  error: string;
}

/** The sign-in screen: waiting for the browser, and the failure it shows. */
export interface SignInState {
  waiting: boolean;
  error: string;
  /** The waiting sign-in's authorisation page, to copy or open again; null when unknown. */
  link: string | null;
  /** The stored session was rejected and forgotten: the screen says it expired. */
  expired: boolean;
}

/** Reading or saving the app's settings. */
export interface SettingsStatus {
  /** A read of the settings runs. */
  loading: boolean;
  /** The last failure to read or save them; empty when there is none. */
  error: string;
  /** The control changed when saving failed; null for a failure to read. */
  field: SettingsField | null;
}

/** What "撤销" on the success banner undoes: the tool's last configuration write. */
export interface UndoOffer {
  toolId: string;
}

export interface AppState {
  phase: Phase;
  user: User | null;
  page: Page;
  /** The theme shown: the choice, or the desktop's for "system". */
  theme: Theme;
  /** The theme the user chose ("主题"), remembered under "velmar-theme". */
  themeChoice: ThemeChoice;
  /** The language the user chose ("语言"), remembered like the theme. */
  languageChoice: LanguageChoice;
  /** The language the interface shows: the choice, or the desktop's for "system". */
  language: Language;
  /** The language has been settled at start-up (until then the loading screen says nothing). */
  languageSettled: boolean;
  overview: Overview | null;
  tools: ToolStatus[];
  /**
   * Whether `tools` is the answer of a detection (get_tool_statuses). While
   * it is not, the list shows the remembered statuses and the tools' buttons
   * wait.
   */
  toolsConfirmed: boolean;
  /** Ids of the rows whose remembered status no longer holds: they say "正在检测…". */
  checkingTools: string[];
  keys: unknown[];
  /**
   * Whether `keys` holds every key of the account: false until a key list has
   * loaded, and while the account has more keys than the one page asked for.
   */
  keysComplete: boolean;
  /** A frame action runs (tool, key, restore and undo actions): the frame's buttons wait. */
  busy: boolean;
  refreshing: boolean;
  errorText: string;
  successText: string;
  restoreSequence: number;
  dialog: OpenDialog | null;
  dialogCall: DialogCall;
  signIn: SignInState;
  /** The backups dialog's listing; null until it has arrived. */
  backupSections: BackupSection[] | null;
  /** What each configurable tool's file points at (`get_tool_config_states`). */
  configStates: ToolConfigState[];
  /** The "撤销" the success banner offers after a configuration write. */
  undo: UndoOffer | null;
  /** The app's own settings as saved (or on their way to be); null until read. */
  appSettings: AppSettings | null;
  settingsStatus: SettingsStatus;
  /** The last days of spend, oldest first, ending today; null until read. */
  spendHistory: SpendDay[] | null;
  /** The last failure to read the spend history; empty when there is none. */
  historyError: string;
  /** Whether the table of the spend shows under its chart (screen readers always have it). */
  spendTableShown: boolean;
  /** An export of the spend history runs. */
  exporting: boolean;
  /**
   * The account's figures from the native side's latest reading, when that
   * came after the overview; null while the overview is the newer.
   */
  glance: AccountGlance | null;
}

export interface StoreEnvironment {
  /** Where the theme and the language are kept ("velmar-theme", "velmar-language"); may be missing. */
  storage: Storage | undefined;
  /** The element that carries `data-theme` and `lang`. */
  root: HTMLElement;
  /** The web view's own yes/no question. */
  confirm: (question: string) => boolean;
  /** The desktop's light or dark preference, which "跟随系统" follows; may be missing. */
  colorScheme?: ColorScheme;
}

export const IDLE_DIALOG_CALL: DialogCall = { running: null, subject: '', error: '' };

/**
 * The banners of the last action, gone: each banner tells of one action, so
 * the next action, another page or another language takes it away.
 */
export const NO_BANNERS: Pick<AppState, 'errorText' | 'successText' | 'undo'> = {
  errorText: '',
  successText: '',
  undo: null,
};

/**
 * How a call the user started runs.
 *
 * `frame`: the frame's busy flag is set for the call's length and its failure
 * shows in the error banner. 'exclusive' does nothing while another frame
 * action runs and takes the banners of the last action away first;
 * 'guarded' does nothing while another runs either, but leaves the banners
 * to the call (the banner's own "撤销"); 'shared' runs beside another (the
 * keys table's changes) and takes the banners away like 'exclusive'.
 *
 * `dialog`: the open dialog's call of that name (and `subject`): the dialog
 * shows it running and locks its controls; without `frame` its failure shows
 * in the dialog's error line, not in the banner.
 */
export interface Task {
  frame?: 'exclusive' | 'guarded' | 'shared';
  dialog?: string;
  subject?: string;
}

export class StoreCore {
  private state: AppState;
  private readonly listeners = new Set<() => void>();

  constructor(
    readonly env: StoreEnvironment,
    initial: AppState,
  ) {
    this.state = initial;
  }

  get(): AppState {
    return this.state;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /**
   * Replaces some fields and tells every subscriber. A new success text drops
   * the "撤销" of the one before unless it brings its own; another page takes
   * the banners away unless the patch brings its own; another dialog starts
   * with no call of its own.
   */
  update(patch: Partial<AppState>): void {
    const pageBanners =
      patch.page !== undefined && patch.page !== this.state.page ? NO_BANNERS : {};
    const undo = 'successText' in patch && !('undo' in patch) ? { undo: null } : {};
    const dialogCall =
      'dialog' in patch && patch.dialog !== this.state.dialog && !('dialogCall' in patch)
        ? { dialogCall: IDLE_DIALOG_CALL }
        : {};
    this.state = { ...this.state, ...pageBanners, ...patch, ...undo, ...dialogCall };
    for (const listener of [...this.listeners]) listener();
  }

  /**
   * Runs a call the user started, as `task` says: marks it running, keeps its
   * failure's text where the task says, and marks nothing running again
   * however it ends. Answers whether the call ran to success.
   */
  async run(task: Task, action: () => Promise<void>): Promise<boolean> {
    const { frame, dialog } = task;
    if ((frame === 'exclusive' || frame === 'guarded') && this.state.busy) return false;
    // The dialog the call belongs to: a dialog opened since gets nothing of it.
    const opened = this.state.dialog;
    const ownDialog = () => dialog !== undefined && this.state.dialog === opened;
    const start: Partial<AppState> = {};
    if (frame) start.busy = true;
    if (frame === 'exclusive' || frame === 'shared') Object.assign(start, NO_BANNERS);
    if (dialog !== undefined) {
      start.dialogCall = { running: dialog, subject: task.subject ?? '', error: '' };
    }
    this.update(start);
    try {
      await action();
      return true;
    } catch (failure) {
      if (frame) this.update({ errorText: errorText(failure) });
      else if (ownDialog()) {
        this.update({ dialogCall: { ...this.state.dialogCall, error: errorText(failure) } });
      }
      return false;
    } finally {
      const end: Partial<AppState> = {};
      if (frame) end.busy = false;
      if (ownDialog()) end.dialogCall = { ...this.state.dialogCall, running: null };
      this.update(end);
    }
  }
}

/** The store's current state, re-rendering the component on every change. */
export function useAppState(store: {
  get(): AppState;
  subscribe(listener: () => void): () => void;
}): AppState {
  const [state, setState] = useState(store.get());
  useEffect(() => {
    const unsubscribe = store.subscribe(() => setState(store.get()));
    setState(store.get());
    return unsubscribe;
  }, [store]);
  return state;
}

/** Resolves once `after` has settled either way (at once without one). */
export function settledAfter(after?: Promise<unknown>): Promise<void> {
  return after
    ? after.then(
        () => undefined,
        () => undefined,
      )
    : Promise.resolve();
}
