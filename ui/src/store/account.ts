// The account slice: the overview and the key list, and the key actions of
// the keys page and its create dialog.

import { commands, errorText } from '../api';
import { t } from '../i18n';
import { isObject, pickList } from '../domain/answers';
import {
  createdSecret,
  isInactive,
  isWholeKeyList,
  keyIdArg,
  keyName,
  KEY_LIST_ARGS,
  type KeyRecord,
} from '../domain/keys';
import type { StoreCore } from './core';

export class AccountSlice {
  // Bumped at sign-out so that account data still on its way is dropped.
  private session = 0;

  constructor(private readonly core: StoreCore) {}

  /** Account data asked for before this call is dropped when it arrives. */
  dropPendingLoads(): void {
    this.session += 1;
  }

  /** Overview and key list together; neither is replaced if either fails. */
  async loadData(): Promise<void> {
    const session = this.session;
    const [overview, keys] = await Promise.allSettled([
      commands.getOverview(),
      commands.listApiKeys({ ...KEY_LIST_ARGS }),
    ]);
    if (session !== this.session) return;
    if (overview.status === 'rejected') {
      this.core.update({ errorText: errorText(overview.reason) });
    } else if (keys.status === 'rejected') {
      this.core.update({ errorText: errorText(keys.reason) });
    } else {
      this.core.update({
        overview: isObject(overview.value) ? overview.value : null,
        keys: pickList(keys.value),
        keysComplete: isWholeKeyList(keys.value),
        // The overview is now newer than any reading the native side told of.
        glance: null,
      });
    }
  }

  /**
   * A key change from the table: busy for its length (without the guard, as
   * the status button stays enabled), the banners of the last action gone,
   * the change's own success text once the gateway took it, then a reload;
   * a failure in the banner.
   */
  private async keyChange(action: () => Promise<unknown>, done: string): Promise<void> {
    await this.core.run({ frame: 'shared' }, async () => {
      await action();
      this.core.update({ successText: done });
      await this.loadData();
    });
  }

  /** The status pill: enables a disabled key and disables any other. */
  toggleKeyStatus(key: KeyRecord): Promise<void> {
    const enable = isInactive(key);
    const status = enable ? 'active' : 'inactive';
    const texts = t().keys;
    return this.keyChange(
      () => commands.updateApiKey({ id: keyIdArg(key.id), payload: { status } }),
      enable ? texts.enabled(keyName(key)) : texts.disabled(keyName(key)),
    );
  }

  /**
   * The group drop-down; `groupId` is already in the form the gateway wants,
   * `groupName` names the group in the success text.
   */
  changeKeyGroup(key: KeyRecord, groupId: string | number, groupName: string): Promise<void> {
    return this.keyChange(
      () => commands.updateApiKey({ id: keyIdArg(key.id), payload: { group_id: groupId } }),
      t().keys.groupChanged(keyName(key), groupName),
    );
  }

  /** Deletes after the web view's own question; `label` names the key in it. */
  async deleteKey(key: KeyRecord, label: string): Promise<void> {
    if (!this.core.env.confirm(t().keys.deleteQuestion(label))) return;
    await this.keyChange(
      () => commands.deleteApiKey({ id: keyIdArg(key.id) }),
      t().keys.deleted(label),
    );
  }

  openCreateKey(): void {
    this.core.update({ dialog: { kind: 'create-key' } });
  }

  /**
   * The create dialog's "创建". On success the dialog gives way to the one
   * showing the new secret (or to the success banner when the answer has
   * none), then the data reload. A failure keeps the dialog open.
   */
  async createKey(payload: Record<string, unknown>): Promise<void> {
    await this.core.run({ frame: 'exclusive', dialog: 'create' }, async () => {
      const secret = createdSecret(await commands.createApiKey({ payload }));
      if (secret) {
        this.core.update({ dialog: { kind: 'created-key', secret } });
      } else {
        this.core.update({ dialog: null, successText: t().keys.created });
      }
      await this.loadData();
    });
  }
}
