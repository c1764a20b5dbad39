// The configuration slice: the configure dialog's connection test and write,
// disconnecting a tool, the "撤销" of a write or a disconnect, the backups
// dialog (listing, comparing, restoring, the folder) and what each tool's
// file points at.

import {
  commands,
  errorText,
  isPreviewOutdated,
  isRemovalQuestion,
  type BackupComparison,
  type ConfigPreview,
  type ProbeResult,
  type ToolActionResult,
  type ToolConfigState,
  type ToolStatus,
} from '../api';
import { catalogueTool } from '../domain/catalogue';
import { homeOf, withHomeShort } from '../domain/paths';
import { t } from '../i18n';
import type { StoreCore } from './core';

export class ConfigurationSlice {
  // Only the newest configuration state answer is shown.
  private configStatesSequence = 0;
  // Only the newest preview answer is shown.
  private previewSequence = 0;
  // The home folder, once a path of a tool's file has told it: the banners
  // show the paths below it from "~/", as the dialogs do.
  private home: string | null = null;

  constructor(private readonly core: StoreCore) {}

  /** Learns the home folder from the paths the native side gave for the tool's file. */
  private learnHome(toolId: string, paths: string[]): void {
    for (const path of paths) this.home ??= homeOf(toolId, path);
  }

  /** The text with the paths below the home folder from "~/". */
  shortPaths(text: string): string {
    return withHomeShort(text, this.home);
  }

  /**
   * What the tools' configuration files point at. The lines are an addition
   * to the tool list: a failure shows none of them and no error.
   */
  async loadConfigStates(): Promise<void> {
    const sequence = ++this.configStatesSequence;
    let states: ToolConfigState[] = [];
    try {
      states = await commands.getToolConfigStates();
    } catch {
      // no lines
    }
    if (sequence === this.configStatesSequence) this.core.update({ configStates: states });
  }

  openConfigure(tool: ToolStatus): void {
    this.core.update({ dialog: { kind: 'configure', tool } });
  }

  /** The configure dialog's "测试连接": the models the key may use, or null when it failed. */
  async testConnection(toolId: string, apiKey: string): Promise<ProbeResult | null> {
    const tested: { probe: ProbeResult | null } = { probe: null };
    await this.core.run({ dialog: 'test' }, async () => {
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
  async previewConfigure(
    toolId: string,
    apiKey: string,
    model: string,
  ): Promise<{ preview: ConfigPreview } | { refusal: string } | null> {
    const sequence = ++this.previewSequence;
    let answer: { preview: ConfigPreview } | { refusal: string };
    try {
      answer = { preview: await commands.previewConfigWrite({ toolId, apiKey, model }) };
      this.learnHome(toolId, [answer.preview.target]);
    } catch (failure) {
      answer = { refusal: errorText(failure) };
    }
    return sequence === this.previewSequence ? answer : null;
  }

  /**
   * Writes the tool's configuration; success closes the dialog, names the
   * files and offers to undo the write ("撤销"): the native side remembers
   * which backup the write made. Then the connection lines are read again.
   * With the fileToken of the preview the user saw, the write is made only to
   * that file: resolves true when it was refused because the file changed
   * since (the banner shows the refusal, the dialog stays open).
   */
  async configure(
    tool: ToolStatus,
    apiKey: string,
    model: string,
    previewToken?: string,
  ): Promise<boolean> {
    const refusal = { outdated: false };
    const done = await this.core.run({ frame: 'exclusive', dialog: 'save' }, async () => {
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
      this.learnHome(tool.id, result.changedFiles);
      const files = t().common.list(result.changedFiles);
      this.core.update({
        successText: this.shortPaths(t().common.withDetail(result.message, files)),
        dialog: null,
        undo: { toolId: tool.id },
      });
    });
    if (done) void this.loadConfigStates();
    return refusal.outdated;
  }

  /**
   * The more menu's "断开 VELMAR": after the web view's own question naming
   * the file, the native side takes out what this app wrote into it (backing
   * it up first). The banner then says what happened, names what was left
   * because it was changed outside the app, and offers "撤销".
   */
  async disconnect(tool: ToolStatus): Promise<void> {
    if (this.core.get().busy) return;
    const file = catalogueTool(tool.id)?.configTarget ?? tool.name;
    const question = t().overview.disconnectQuestion(file);
    if (!this.core.env.confirm(question)) return;
    const done = await this.core.run({ frame: 'exclusive' }, async () => {
      const result = await commands.disconnectTool({ toolId: tool.id });
      this.learnHome(tool.id, result.changedFiles);
      this.core.update({
        successText: this.shortPaths(
          result.details ? t().common.sentences(result.message, result.details) : result.message,
        ),
        undo: { toolId: tool.id },
      });
    });
    if (done) void this.loadConfigStates();
  }

  /**
   * The success banner's "撤销": undoes the write or the disconnect. When the write made the
   * file, the native side answers with the question first ("撤销将移除本次新建的
   * 配置文件 …"); the file is removed only once the user agrees.
   */
  async undoConfigure(): Promise<void> {
    const offer = this.core.get().undo;
    if (!offer || this.core.get().busy) return;
    const undone = { done: false };
    await this.core.run({ frame: 'guarded' }, async () => {
      let result: ToolActionResult;
      try {
        result = await commands.undoConfigWrite({ toolId: offer.toolId, confirmedRemoval: false });
      } catch (failure) {
        const question = errorText(failure);
        if (!isRemovalQuestion(question)) throw failure;
        if (!this.core.env.confirm(question)) return;
        this.core.update({ errorText: '' });
        result = await commands.undoConfigWrite({ toolId: offer.toolId, confirmedRemoval: true });
      }
      this.learnHome(offer.toolId, result.changedFiles);
      this.core.update({ successText: this.shortPaths(result.message), errorText: '' });
      undone.done = true;
    });
    if (undone.done) void this.loadConfigStates();
  }

  /** "查看备份": the backups dialog, which lists the backups as it opens (a failure shows in it). */
  async openBackups(): Promise<void> {
    this.core.update({ dialog: { kind: 'backups' }, backupSections: null });
    await this.core.run({ dialog: 'list' }, async () => {
      const sections = await commands.listConfigBackups();
      for (const section of sections) this.learnHome(section.toolId, [section.target]);
      this.core.update({ backupSections: sections });
    });
  }

  /** A backup against the current file, both masked; null when it failed. */
  async compareBackup(toolId: string, fileName: string): Promise<BackupComparison | null> {
    const compared: { comparison: BackupComparison | null } = { comparison: null };
    await this.core.run({ dialog: 'compare', subject: `${toolId}/${fileName}` }, async () => {
      compared.comparison = await commands.compareConfigBackup({ toolId, fileName });
    });
    return compared.comparison;
  }

  /** "打开备份文件夹": the tool's backup folder in the file manager. */
  async revealBackups(toolId: string): Promise<void> {
    await this.core.run({ dialog: 'reveal', subject: toolId }, () =>
      commands.revealConfigBackup({ toolId }).then(() => undefined),
    );
  }

  /** The backups dialog's "恢复", after the web view's own question naming the file. */
  async restoreBackup(toolId: string, fileName: string, target: string): Promise<void> {
    if (this.core.get().busy) return;
    if (!this.core.env.confirm(t().backups.restoreQuestion(fileName, target))) return;
    const done = await this.core.run({ frame: 'exclusive' }, async () => {
      const result = await commands.restoreConfigBackup({ toolId, fileName });
      this.learnHome(toolId, result.changedFiles);
      this.core.update({ successText: this.shortPaths(result.message), dialog: null });
    });
    if (done) void this.loadConfigStates();
  }
}
