// The configuration slice: opening the configure dialog, disconnecting a
// tool, the "撤销" of a write or a disconnect, what each tool's file points
// at and the home folder the banners shorten paths by. What the configure
// and backups dialogs do is in configurationActions.ts, with them.

import {
  commands,
  errorText,
  isRemovalQuestion,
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

  /**
   * Starts a preview; the function it returns answers whether that preview
   * is still the newest asked for.
   */
  newPreview(): () => boolean {
    const sequence = ++this.previewSequence;
    return () => sequence === this.previewSequence;
  }

  /** Learns the home folder from the paths the native side gave for the tool's file. */
  learnHome(toolId: string, paths: string[]): void {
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
}
