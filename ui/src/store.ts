// The interface's one store: the phase machine, the global data loads and the
// frame-level actions. Pages read its state and call its methods.

import { useEffect, useState } from 'preact/hooks';
import { invoke } from './bridge';
import { errorText, isObject, pickList } from './shared';
import { applyTheme, readStoredTheme, type Theme } from './theme';
import {
  isDesktopTool,
  type OpenDialog,
  type Overview,
  type Page,
  type Phase,
  type ToolActionResult,
  type ToolStatus,
  type User,
} from './types';

export interface AppState {
  phase: Phase;
  user: User | null;
  page: Page;
  theme: Theme;
  overview: Overview | null;
  tools: ToolStatus[];
  keys: unknown[];
  busy: boolean;
  refreshing: boolean;
  errorText: string;
  successText: string;
  restoreSequence: number;
  dialog: OpenDialog | null;
}

export interface StoreEnvironment {
  /** Where the theme is kept ("velmar-theme"); may be missing. */
  storage: Storage | undefined;
  /** The element that carries `data-theme`. */
  root: HTMLElement;
  /** The web view's own yes/no question. */
  confirm: (question: string) => boolean;
}

export const KEY_LIST_ARGS = { page: 1, pageSize: 100 } as const;

export class AppStore {
  private state: AppState;
  private readonly listeners = new Set<() => void>();
  // Bumped at sign-out so that account data still on its way is dropped.
  private session = 0;

  constructor(private readonly env: StoreEnvironment) {
    this.state = {
      phase: 'loading',
      user: null,
      page: 'overview',
      theme: readStoredTheme(env.storage),
      overview: null,
      tools: [],
      keys: [],
      busy: false,
      refreshing: false,
      errorText: '',
      successText: '',
      restoreSequence: 0,
      dialog: null,
    };
  }

  get(): AppState {
    return this.state;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Replaces some fields and tells every subscriber. */
  update(patch: Partial<AppState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  /** Runs once when the interface mounts. */
  async start(): Promise<void> {
    applyTheme(this.state.theme, this.env.root, this.env.storage);
    await Promise.all([this.loadTools(), this.restore()]);
  }

  /** Asks the native side for the stored session; only the newest answer decides. */
  async restore(): Promise<void> {
    const sequence = this.state.restoreSequence + 1;
    this.update({ restoreSequence: sequence, phase: 'loading', errorText: '' });
    let answer: unknown;
    try {
      answer = await invoke('restore_session');
    } catch (failure) {
      if (this.state.restoreSequence !== sequence) return;
      this.update({ errorText: errorText(failure), phase: 'recover-error' });
      return;
    }
    if (this.state.restoreSequence !== sequence) return;
    if (isObject(answer)) {
      await this.enterReady(answer);
    } else {
      this.update({ phase: 'guest' });
    }
  }

  /** "重新登录" on the recover-error screen: errorText stays as it is. */
  toSignIn(): void {
    this.update({ phase: 'guest' });
  }

  /** Signed in: show the frame and load the account data. */
  async enterReady(user: User): Promise<void> {
    this.update({ user, phase: 'ready' });
    await this.loadData();
  }

  /** Overview and key list together; neither is replaced if either fails. */
  async loadData(): Promise<void> {
    const session = this.session;
    const [overview, keys] = await Promise.allSettled([
      invoke<Overview>('get_overview'),
      invoke('list_api_keys', { ...KEY_LIST_ARGS }),
    ]);
    if (session !== this.session) return;
    if (overview.status === 'rejected') {
      this.update({ errorText: errorText(overview.reason) });
    } else if (keys.status === 'rejected') {
      this.update({ errorText: errorText(keys.reason) });
    } else {
      this.update({
        overview: isObject(overview.value) ? overview.value : null,
        keys: pickList(keys.value),
      });
    }
  }

  async loadTools(): Promise<void> {
    try {
      const tools = await invoke<unknown>('get_tool_statuses');
      this.update({ tools: Array.isArray(tools) ? (tools as ToolStatus[]) : [] });
    } catch (failure) {
      this.update({ errorText: errorText(failure) });
    }
  }

  /** The overview page's refresh button. */
  async refresh(): Promise<void> {
    if (this.state.refreshing) return;
    this.update({ refreshing: true, errorText: '' });
    try {
      await Promise.all([this.loadData(), this.loadTools()]);
    } finally {
      this.update({ refreshing: false });
    }
  }

  async signOut(): Promise<void> {
    try {
      await invoke('logout_local');
    } catch {
      return; // a failed sign-out changes nothing and shows nothing
    }
    this.session += 1;
    this.update({
      user: null,
      overview: null,
      keys: [],
      phase: 'guest',
      page: 'overview',
      dialog: null,
    });
  }

  setTheme(theme: Theme): void {
    this.update({ theme });
    applyTheme(theme, this.env.root, this.env.storage);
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

  /**
   * A tool or key action: nothing while another runs; otherwise busy for its
   * length with errorText cleared first, and its failure shown in the banner.
   * Answers whether the action ran to success.
   */
  async runBusy(action: () => Promise<void>): Promise<boolean> {
    if (this.state.busy) return false;
    this.update({ busy: true, errorText: '' });
    try {
      await action();
      return true;
    } catch (failure) {
      this.update({ errorText: errorText(failure) });
      return false;
    } finally {
      this.update({ busy: false });
    }
  }

  async install(tool: ToolStatus): Promise<void> {
    if (this.state.busy) return;
    if (!this.env.confirm(`确定安装 ${tool.name}？安装器将运行官方 npm 包安装命令。`)) return;
    await this.runBusy(async () => {
      const result = await invoke<ToolActionResult>('install_tool', { toolId: tool.id });
      this.update({ successText: resultMessage(result) });
      await this.loadTools();
    });
  }

  /** Desktop apps start at once; other tools ask for their working folder first. */
  async launch(tool: ToolStatus): Promise<void> {
    if (this.state.busy) return;
    this.update({ errorText: '' });
    try {
      if (isDesktopTool(tool.id)) {
        await invoke('launch_tool', { toolId: tool.id });
      } else {
        const directory = await invoke<unknown>('default_tool_directory');
        this.update({
          dialog: {
            kind: 'launch',
            tool,
            directory: typeof directory === 'string' ? directory : '',
          },
        });
      }
    } catch (failure) {
      this.update({ errorText: errorText(failure) });
    }
  }

  openConfigure(tool: ToolStatus): void {
    this.update({ dialog: { kind: 'configure', tool } });
  }

  openUninstall(tool: ToolStatus): void {
    this.update({ dialog: { kind: 'uninstall', tool } });
  }

  closeDialog(): void {
    this.update({ dialog: null });
  }
}

function resultMessage(result: ToolActionResult | null | undefined): string {
  return isObject(result) && typeof result.message === 'string' ? result.message : '';
}

/** The store's current state, re-rendering the component on every change. */
export function useAppState(store: AppStore): AppState {
  const [state, setState] = useState(store.get());
  useEffect(() => {
    const unsubscribe = store.subscribe(() => setState(store.get()));
    setState(store.get());
    return unsubscribe;
  }, [store]);
  return state;
}
