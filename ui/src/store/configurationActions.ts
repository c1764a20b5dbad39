// What the configure and backups dialogs do: the connection test, the
// preview and the write, and the backups' listing, comparison, folder and
// restore. Only those dialogs (and the settings page's "查看备份") call
// these, so they load with them, in their chunk; the configuration slice
// keeps what the first screen needs.

import {
  commands,
  errorText,
  isPreviewOutdated,
  type BackupComparison,
  type ConfigPreview,
  type ProbeResult,
  type ToolActionResult,
  type ToolStatus,
} from '../api';
import { t } from '../i18n';
import type { AppStore } from './index';

/** The configure dialog's "测试连接": the models the key may use, or null when it failed. */
export async function testConnection(
  store: AppStore,
  toolId: string,
  apiKey: string,
): Promise<ProbeResult | null> {
  const tested: { probe: ProbeResult | null } = { probe: null };
  await store.core.run({ dialog: 'test' }, async () => {
    tested.probe = await commands.testToolConnection({ toolId, apiKey });
  });
  return tested.probe;
}

/**
 * The configure dialog's "将要写入的更改": what the write would make of the
 * tool's file, or the text the write would be refused with. It neither
 * locks the dialog nor sets its error line; an answer that arrives after a
 * newer question is dropped (null).
 */
export async function previewConfigure(
  store: AppStore,
  toolId: string,
  apiKey: string,
  model: string,
): Promise<{ preview: ConfigPreview } | { refusal: string } | null> {
  const newest = store.configuration.newPreview();
  let answer: { preview: ConfigPreview } | { refusal: string };
  try {
    answer = { preview: await commands.previewConfigWrite({ toolId, apiKey, model }) };
    store.configuration.learnHome(toolId, [answer.preview.target]);
  } catch (failure) {
    answer = { refusal: errorText(failure) };
  }
  return newest() ? answer : null;
}

/**
 * Writes the tool's configuration; success closes the dialog, names the
 * files and offers to undo the write ("撤销"): the native side remembers
 * which backup the write made. Then the connection lines are read again.
 * With the fileToken of the preview the user saw, the write is made only to
 * that file: resolves true when it was refused because the file changed
 * since (the banner shows the refusal, the dialog stays open).
 */
export async function configure(
  store: AppStore,
  tool: ToolStatus,
  apiKey: string,
  model: string,
  previewToken?: string,
): Promise<boolean> {
  const refusal = { outdated: false };
  const done = await store.core.run({ frame: 'exclusive', dialog: 'save' }, async () => {
    let result: ToolActionResult;
    try {
      const write = { toolId: tool.id, apiKey, model };
      result = await commands.configureTool(
        previewToken === undefined ? write : { ...write, previewToken },
      );
    } catch (failure) {
      refusal.outdated = isPreviewOutdated(errorText(failure));
      throw failure;
    }
    store.configuration.learnHome(tool.id, result.changedFiles);
    const files = t().common.list(result.changedFiles);
    store.core.update({
      successText: store.configuration.shortPaths(t().common.withDetail(result.message, files)),
      dialog: null,
      undo: { toolId: tool.id },
    });
  });
  if (done) void store.configuration.loadConfigStates();
  return refusal.outdated;
}

/** "查看备份": the backups dialog, which lists the backups as it opens (a failure shows in it). */
export async function openBackups(store: AppStore): Promise<void> {
  store.core.update({ dialog: { kind: 'backups' }, backupSections: null });
  await store.core.run({ dialog: 'list' }, async () => {
    const sections = await commands.listConfigBackups();
    for (const section of sections) store.configuration.learnHome(section.toolId, [section.target]);
    store.core.update({ backupSections: sections });
  });
}

/** A backup against the current file, both masked; null when it failed. */
export async function compareBackup(
  store: AppStore,
  toolId: string,
  fileName: string,
): Promise<BackupComparison | null> {
  const compared: { comparison: BackupComparison | null } = { comparison: null };
  await store.core.run({ dialog: 'compare', subject: `${toolId}/${fileName}` }, async () => {
    compared.comparison = await commands.compareConfigBackup({ toolId, fileName });
  });
  return compared.comparison;
}

/** "打开备份文件夹": the tool's backup folder in the file manager. */
export async function revealBackups(store: AppStore, toolId: string): Promise<void> {
  await store.core.run({ dialog: 'reveal', subject: toolId }, () =>
    commands.revealConfigBackup({ toolId }).then(() => undefined),
  );
}

/** The backups dialog's "恢复", after the web view's own question naming the file. */
export async function restoreBackup(
  store: AppStore,
  toolId: string,
  fileName: string,
  target: string,
): Promise<void> {
  if (store.core.get().busy) return;
  if (!store.core.env.confirm(t().backups.restoreQuestion(fileName, target))) return;
  const done = await store.core.run({ frame: 'exclusive' }, async () => {
    const result = await commands.restoreConfigBackup({ toolId, fileName });
    store.configuration.learnHome(toolId, result.changedFiles);
    store.core.update({
      successText: store.configuration.shortPaths(result.message),
      dialog: null,
    });
  });
  if (done) void store.configuration.loadConfigStates();
}
