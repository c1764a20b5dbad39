// What the keys page and its create dialog do: a key's status, group and
// deletion, and creating a key. Only those views call these, so they load
// with them, in their chunk; the account slice keeps the loads.

import { commands } from '../api';
import { t } from '../i18n';
import { createdSecret, isInactive, keyIdArg, keyName, type KeyRecord } from '../domain/keys';
import type { AppStore } from './index';

/**
 * A key change from the table: busy for its length (without the guard, as
 * the status button stays enabled), the banners of the last action gone,
 * the change's own success text once the gateway took it, then a reload;
 * a failure in the banner.
 */
async function keyChange(
  store: AppStore,
  action: () => Promise<unknown>,
  done: string,
): Promise<void> {
  await store.core.run({ frame: 'shared' }, async () => {
    await action();
    store.core.update({ successText: done });
    await store.account.loadData();
  });
}

/** The status pill: enables a disabled key and disables any other. */
export function toggleKeyStatus(store: AppStore, key: KeyRecord): Promise<void> {
  const enable = isInactive(key);
  const status = enable ? 'active' : 'inactive';
  const texts = t().keys;
  return keyChange(
    store,
    () => commands.updateApiKey({ id: keyIdArg(key.id), payload: { status } }),
    enable ? texts.enabled(keyName(key)) : texts.disabled(keyName(key)),
  );
}

/**
 * The group drop-down; `groupId` is already in the form the gateway wants,
 * `groupName` names the group in the success text.
 */
export function changeKeyGroup(
  store: AppStore,
  key: KeyRecord,
  groupId: string | number,
  groupName: string,
): Promise<void> {
  return keyChange(
    store,
    () => commands.updateApiKey({ id: keyIdArg(key.id), payload: { group_id: groupId } }),
    t().keys.groupChanged(keyName(key), groupName),
  );
}

/** Deletes after the web view's own question; `label` names the key in it. */
export async function deleteKey(store: AppStore, key: KeyRecord, label: string): Promise<void> {
  if (!store.core.env.confirm(t().keys.deleteQuestion(label))) return;
  await keyChange(
    store,
    () => commands.deleteApiKey({ id: keyIdArg(key.id) }),
    t().keys.deleted(label),
  );
}

/**
 * The create dialog's "创建". On success the dialog gives way to the one
 * showing the new secret (or to the success banner when the answer has
 * none), then the data reload. A failure keeps the dialog open.
 */
export async function createKey(store: AppStore, payload: Record<string, unknown>): Promise<void> {
  await store.core.run({ frame: 'exclusive', dialog: 'create' }, async () => {
    const secret = createdSecret(await commands.createApiKey({ payload }));
    if (secret) {
      store.core.update({ dialog: { kind: 'created-key', secret } });
    } else {
      store.core.update({ dialog: null, successText: t().keys.created });
    }
    await store.account.loadData();
  });
}
