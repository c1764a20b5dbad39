// What the glance views do beyond reading: the history's export and its
// clearing, and showing its table. Only those views call these, so they load
// with them, in their chunk.

import { commands } from '../api';
import { t } from '../i18n';
import type { AppStore } from './index';

/** "清除消费记录", after the web view's own question; the history is read again. */
export async function clearHistory(store: AppStore): Promise<void> {
  if (!store.core.env.confirm(t().appSettings.clearQuestion)) return;
  await store.core.run({ frame: 'exclusive' }, async () => {
    await commands.clearSpendHistory();
    store.update({ successText: t().appSettings.cleared });
    await store.glance.loadHistory();
  });
}

/**
 * "导出 CSV": the native side asks where through the desktop's save dialog
 * and writes the file. A written file's path shows in the success banner; a
 * cancelled dialog shows nothing.
 */
export async function exportHistory(store: AppStore): Promise<void> {
  if (store.get().busy) return;
  store.update({ exporting: true });
  try {
    await store.core.run({ frame: 'exclusive' }, async () => {
      const path = await commands.exportSpendHistory();
      if (path !== null) {
        const shown = store.configuration.shortPaths(path);
        store.update({ successText: t().common.withDetail(t().spend.exported, shown) });
      }
    });
  } finally {
    store.update({ exporting: false });
  }
}

/** "显示表格": the spend table in sight or only for screen readers. */
export function showSpendTable(store: AppStore, shown: boolean): void {
  store.update({ spendTableShown: shown });
}
