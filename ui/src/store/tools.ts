// The tools slice: the tool list and the tool actions (install, uninstall,
// launch and the launch dialog's folder).

import { commands, errorText, type RememberedToolStatus, type ToolStatus } from '../api';
import { isDesktopTool } from '../domain/catalogue';
import { t } from '../i18n';
import type { ConfigurationSlice } from './configuration';
import { NO_BANNERS, settledAfter, type StoreCore } from './core';

/** A remembered row as the list shows it. */
function withoutChecking(row: RememberedToolStatus): ToolStatus {
  const { checking: _checking, ...status } = row;
  return status;
}

export class ToolsSlice {
  constructor(
    private readonly core: StoreCore,
    private readonly configuration: ConfigurationSlice,
  ) {}

  // Only the newest load's answers count.
  private loadSequence = 0;

  /**
   * The tool list, then what the tools' files point at. With `remembered`
   * (start, refresh, a new language) the list first shows what the last
   * detection found, at once, its rows unconfirmed, while the tools are
   * asked again; after an install or uninstall only the detection counts.
   */
  async loadTools({
    remembered = false,
    after,
  }: { remembered?: boolean; after?: Promise<unknown> } = {}): Promise<void> {
    const sequence = ++this.loadSequence;
    const before = this.core.get();
    let detected = false;
    // The answers are applied only once `after` (the texts) has settled.
    const settled = settledAfter(after);
    const memory = remembered
      ? commands.getRememberedToolStatuses().then(async (rows) => {
          await settled;
          return rows;
        })
      : null;
    const detection = commands.getToolStatuses().finally(() => settled);
    void memory
      ?.then((rows) => {
        if (rows === null || detected || sequence !== this.loadSequence) return;
        this.core.update({
          tools: rows.map(withoutChecking),
          toolsConfirmed: false,
          checkingTools: rows.filter((row) => row.checking).map((row) => row.id),
        });
        void this.configuration.loadConfigStates();
      })
      .catch(() => {
        // nothing remembered to show: the detection's answer comes
      });
    try {
      const tools = await detection;
      detected = true;
      if (sequence !== this.loadSequence) return;
      this.core.update({ tools, toolsConfirmed: true, checkingTools: [] });
    } catch (failure) {
      detected = true;
      // The last confirmed list stays; remembered rows stay unconfirmed.
      if (sequence === this.loadSequence && before.toolsConfirmed) {
        this.core.update({ tools: before.tools, toolsConfirmed: true, checkingTools: [] });
      }
      this.core.update({ errorText: errorText(failure) });
      return;
    }
    void this.configuration.loadConfigStates();
  }

  async install(tool: ToolStatus): Promise<void> {
    if (this.core.get().busy) return;
    if (!this.core.env.confirm(t().overview.installQuestion(tool.name))) return;
    await this.core.run({ frame: 'exclusive' }, async () => {
      const result = await commands.installTool({ toolId: tool.id });
      this.core.update({ successText: result.message });
      await this.loadTools();
    });
  }

  openUninstall(tool: ToolStatus): void {
    this.core.update({ dialog: { kind: 'uninstall', tool } });
  }

  /** The uninstall dialog's "卸载". */
  async uninstall(tool: ToolStatus): Promise<void> {
    await this.core.run({ frame: 'exclusive' }, async () => {
      const result = await commands.uninstallTool({ toolId: tool.id });
      this.core.update({ successText: result.message, dialog: null });
      await this.loadTools();
    });
  }

  /** "启动": desktop apps start at once; other tools ask for their working folder first. */
  async launch(tool: ToolStatus): Promise<void> {
    if (this.core.get().busy) return;
    this.core.update(NO_BANNERS);
    try {
      if (isDesktopTool(tool.id)) {
        await commands.launchTool({ toolId: tool.id });
        this.core.update({ successText: t().launch.started(tool.name) });
      } else {
        const directory = await commands.defaultToolDirectory();
        this.core.update({ dialog: { kind: 'launch', tool, directory } });
      }
    } catch (failure) {
      this.core.update({ errorText: errorText(failure) });
    }
  }

  /** The launch dialog's folder chooser: the folder chosen, or null when none was. */
  async chooseFolder(): Promise<string | null> {
    let chosen: string | null = null;
    await this.core.run({ dialog: 'choose' }, async () => {
      chosen = await commands.selectToolDirectory();
    });
    return chosen === '' ? null : chosen;
  }

  /** The launch dialog's "启动": the tool in `directory`, which closes the dialog. */
  async launchIn(tool: ToolStatus, directory: string, resumePrevious: boolean): Promise<void> {
    await this.core.run({ dialog: 'launch' }, async () => {
      await commands.launchTool({ toolId: tool.id, workingDirectory: directory, resumePrevious });
      this.core.update({ dialog: null, successText: t().launch.startedInTerminal(tool.name) });
    });
  }
}
