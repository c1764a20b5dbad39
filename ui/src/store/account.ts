// The account slice: the overview and the key list. What the keys page and
// its create dialog do is in accountActions.ts, with them.

import { commands, errorText } from '../api';
import { isObject, pickList } from '../domain/answers';
import { isWholeKeyList, KEY_LIST_ARGS } from '../domain/keys';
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

  openCreateKey(): void {
    this.core.update({ dialog: { kind: 'create-key' } });
  }
}
