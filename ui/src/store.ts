// The interface's one store: the phase machine, the global data loads and the
// frame-level actions. Pages read its state and call its methods.

import { useEffect, useState } from 'preact/hooks';
import { readBackupSections, undoAfterWrite, type BackupSection, type UndoOffer } from './backups';
import { errorText, invoke } from './bridge';
import { readConfigStates, type ToolConfigState } from './configStates';
import { createdSecret, isInactive, keyIdArg, type KeyRecord } from './keys';
import { isObject, pickList, pickPresentNumber } from './answers';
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
  /**
   * Whether `keys` holds every key of the account: false until a key list has
   * loaded, and while the account has more keys than the one page asked for.
   */
  keysComplete: boolean;
  busy: boolean;
  refreshing: boolean;
  errorText: string;
  successText: string;
  restoreSequence: number;
  dialog: OpenDialog | null;
  /** What each configurable tool's file points at (`get_tool_config_states`). */
  configStates: ToolConfigState[];
  /** The "撤销" the success banner offers after a configuration write. */
  undo: UndoOffer | null;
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

/**
 * Whether a `list_api_keys` answer holds all of the account's keys: as many as
 * the total it tells, or without a total, fewer than a full page.
 */
export function isWholeKeyList(answer: unknown): boolean {
  const count = pickList(answer).length;
  const total = pickPresentNumber(answer, ['total', 'total_count', 'count']);
  return total === undefined ? count < KEY_LIST_ARGS.pageSize : count >= total;
}

/** How long a configuration write waits for the backup listing it reads before it. */
export const BACKUP_LISTING_LIMIT_MS = 10_000;

export class AppStore {
  private state: AppState;
  private readonly listeners = new Set<() => void>();
  // Bumped at sign-out so that account data still on its way is dropped.
  private session = 0;
  // Only the newest configuration state answer is shown.
  private configStatesSequence = 0;
  // Counts configuration writes: "撤销" is offered for the newest only.
  private writeSequence = 0;

  constructor(private readonly env: StoreEnvironment) {
    this.state = {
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
      configStates: [],
      undo: null,
    };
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
   * the "撤销" of the one before unless it brings its own.
   */
  update(patch: Partial<AppState>): void {
    const undo = 'successText' in patch && !('undo' in patch) ? { undo: null } : {};
    this.state = { ...this.state, ...patch, ...undo };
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
        keysComplete: isWholeKeyList(keys.value),
      });
    }
  }

  async loadTools(): Promise<void> {
    try {
      const tools = await invoke<unknown>('get_tool_statuses');
      this.update({ tools: Array.isArray(tools) ? (tools as ToolStatus[]) : [] });
    } catch (failure) {
      this.update({ errorText: errorText(failure) });
      return;
    }
    void this.loadConfigStates();
  }

  /**
   * What the tools' configuration files point at. The lines are an addition
   * to the tool list: a failure shows none of them and no error.
   */
  async loadConfigStates(): Promise<void> {
    const sequence = ++this.configStatesSequence;
    let states: ToolConfigState[] = [];
    try {
      states = readConfigStates(await invoke('get_tool_config_states'));
    } catch {
      // no lines
    }
    if (sequence === this.configStatesSequence) this.update({ configStates: states });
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
      keysComplete: false,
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
   * The configuration backups, or null when they cannot be listed within
   * `BACKUP_LISTING_LIMIT_MS`: the listings around a write only decide
   * whether "撤销" is offered, so they never hold it up or fail it.
   */
  private async listBackupsQuietly(): Promise<BackupSection[] | null> {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const limit = new Promise<null>((resolve) => {
      timer = setTimeout(() => resolve(null), BACKUP_LISTING_LIMIT_MS);
    });
    try {
      const answer = await Promise.race([invoke('list_config_backups'), limit]);
      return answer === null ? null : readBackupSections(answer);
    } catch {
      return null;
    } finally {
      clearTimeout(timer);
    }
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

  /**
   * A key change from the table: busy for its length (without the guard, as
   * the status button stays enabled), a reload after success and the failure
   * in the banner. errorText is left as it is.
   */
  private async keyChange(action: () => Promise<unknown>): Promise<void> {
    this.update({ busy: true });
    try {
      await action();
      await this.loadData();
    } catch (failure) {
      this.update({ errorText: errorText(failure) });
    } finally {
      this.update({ busy: false });
    }
  }

  /** The status pill: enables a disabled key and disables any other. */
  toggleKeyStatus(key: KeyRecord): Promise<void> {
    const status = isInactive(key) ? 'active' : 'inactive';
    return this.keyChange(() =>
      invoke('update_api_key', { id: keyIdArg(key.id), payload: { status } }),
    );
  }

  /** The group drop-down; `groupId` is already in the form the gateway wants. */
  changeKeyGroup(key: KeyRecord, groupId: string | number): Promise<void> {
    return this.keyChange(() =>
      invoke('update_api_key', { id: keyIdArg(key.id), payload: { group_id: groupId } }),
    );
  }

  /** Deletes after the web view's own question; `label` names the key in it. */
  async deleteKey(key: KeyRecord, label: string): Promise<void> {
    if (!this.env.confirm(`确定删除密钥“${label}”？该操作不可撤销。`)) return;
    await this.keyChange(() => invoke('delete_api_key', { id: keyIdArg(key.id) }));
  }

  openCreateKey(): void {
    this.update({ dialog: { kind: 'create-key' } });
  }

  /**
   * The create dialog's "创建". On success the dialog gives way to the one
   * showing the new secret (or to the success banner when the answer has
   * none), then the data reload. A failure keeps the dialog open.
   */
  async createKey(payload: Record<string, unknown>): Promise<void> {
    await this.runBusy(async () => {
      const answer = await invoke('create_api_key', { payload });
      const secret = createdSecret(answer);
      if (secret) {
        this.update({ dialog: { kind: 'created-key', secret } });
      } else {
        this.update({ dialog: null, successText: 'API 密钥已创建' });
      }
      await this.loadData();
    });
  }

  /**
   * Writes the tool's configuration; success closes the dialog and names the
   * files. The backups listed before and after the write tell which backup it
   * made, and the success banner then offers to restore it ("撤销").
   */
  async configure(tool: ToolStatus, apiKey: string, model: string): Promise<void> {
    const written: { text?: string; files?: string[]; before?: BackupSection[] | null } = {};
    const write = ++this.writeSequence;
    await this.runBusy(async () => {
      const before = await this.listBackupsQuietly();
      const result = await invoke<ToolActionResult>('configure_tool', {
        toolId: tool.id,
        apiKey,
        model,
      });
      const files =
        isObject(result) && Array.isArray(result.changedFiles) ? result.changedFiles : [];
      const text = `${resultMessage(result)}：${files.join('、')}`;
      this.update({ successText: text, dialog: null });
      Object.assign(written, { text, files, before });
    });
    if (written.text === undefined) return;
    void this.loadConfigStates();
    if (!written.before) return;
    const after = await this.listBackupsQuietly();
    if (!after) return;
    const undo = undoAfterWrite(tool.id, written.files ?? [], written.before, after);
    // Offered only while the banner still tells of this write and no later one.
    if (undo && write === this.writeSequence && this.state.successText === written.text) {
      this.update({ undo });
    }
  }

  /** The success banner's "撤销": restores the backup the write made, or removes the new file. */
  async undoConfigure(): Promise<void> {
    const offer = this.state.undo;
    if (!offer || this.state.busy) return;
    if (
      offer.fileName === null &&
      !this.env.confirm(
        `撤销将移除本次新建的配置文件 ${offer.target}（移除前会先备份）。确定撤销？`,
      )
    ) {
      return;
    }
    await this.restoreConfigFile(offer.toolId, offer.fileName, {});
  }

  openBackups(): void {
    this.update({ dialog: { kind: 'backups' } });
  }

  /** The backups dialog's "恢复", after the web view's own question naming the file. */
  async restoreBackup(toolId: string, fileName: string, target: string): Promise<void> {
    if (this.state.busy) return;
    if (!this.env.confirm(`将用备份 ${fileName} 替换 ${target}，当前文件会先备份。`)) return;
    await this.restoreConfigFile(toolId, fileName, { dialog: null });
  }

  private async restoreConfigFile(
    toolId: string,
    fileName: string | null,
    after: Partial<AppState>,
  ): Promise<void> {
    const done = await this.runBusy(async () => {
      const result = await invoke<ToolActionResult>('restore_config_backup', { toolId, fileName });
      this.update({ successText: resultMessage(result), ...after });
    });
    if (done) void this.loadConfigStates();
  }

  /** The uninstall dialog's "卸载". */
  async uninstall(tool: ToolStatus): Promise<void> {
    await this.runBusy(async () => {
      const result = await invoke<ToolActionResult>('uninstall_tool', { toolId: tool.id });
      this.update({ successText: resultMessage(result), dialog: null });
      await this.loadTools();
    });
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
