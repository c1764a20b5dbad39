// The interface's one way to the native side, and the only importer of the
// shell's bridge (bridge.ts). Every command goes by its name from the
// generated module of the command table (velmar-commands-ts), with the
// arguments the table declares, and every answer is checked here, once,
// against the shape the table declares before anyone reads it. The gateway's
// own records (the user, the overview, the keys) are JSON of any shape: they
// pass unchecked and the lenient readers of domain/answers.ts and
// domain/keys.ts read them.

import { errorText, hasBridge, invoke as bridgeInvoke, listen, type Unlisten } from './bridge';
import { loadedTexts, t, type LanguageChoice } from './i18n';
import {
  isAnswerOf,
  type CommandAnswers,
  type CommandArgs,
  type CommandName,
} from './generated/commands';

export { errorText, hasBridge, type Unlisten };
export type {
  BackupComparison,
  BackupFile,
  BackupSection,
  CommandName,
  ConfigPreview,
  ProbeResult,
  RememberedToolStatus,
  ToolActionResult,
  ToolConfigState,
  ToolStatus,
} from './generated/commands';

/** The failure of an answer that does not have the shape the command table declares. */
export function unexpectedAnswerText(name: CommandName): string {
  return t().native.unexpectedAnswer(name);
}

/** A command without arguments may be called without them. */
type ArgumentsOf<N extends CommandName> =
  CommandArgs[N] extends Record<string, never> ? [args?: CommandArgs[N]] : [args: CommandArgs[N]];

/**
 * Calls the command `name`. Resolves with its checked answer; rejects with
 * its error text (a plain string), or unexpectedAnswerText when the answer
 * is not what the table declares.
 */
export async function invoke<N extends CommandName>(
  name: N,
  ...[args]: ArgumentsOf<N>
): Promise<CommandAnswers[N]> {
  const answer = await bridgeInvoke(name, args);
  if (!isAnswerOf(name, answer)) throw unexpectedAnswerText(name);
  return answer;
}

// The commands the interface uses.

/** Tells the native side the page's language; answers the one it chose ("system": the desktop's). */
export const setLanguage = (language: LanguageChoice) => invoke('set_language', { language });

export const restoreSession = () => invoke('restore_session');
export const startBrowserLogin = () => invoke('start_browser_login');
export const cancelBrowserLogin = () => invoke('cancel_browser_login');
export const logoutLocal = () => invoke('logout_local');

export const getOverview = () => invoke('get_overview');
export const listApiKeys = (args: CommandArgs['list_api_keys']) => invoke('list_api_keys', args);
export const createApiKey = (payload: unknown) => invoke('create_api_key', { payload });
export const updateApiKey = (id: number, payload: unknown) =>
  invoke('update_api_key', { id, payload });
export const deleteApiKey = (id: number) => invoke('delete_api_key', { id });

export const getToolStatuses = () => invoke('get_tool_statuses');
export const getRememberedToolStatuses = () => invoke('get_remembered_tool_statuses');
export const installTool = (toolId: string) => invoke('install_tool', { toolId });
export const uninstallTool = (toolId: string) => invoke('uninstall_tool', { toolId });
export const launchTool = (args: CommandArgs['launch_tool']) => invoke('launch_tool', args);
export const defaultToolDirectory = () => invoke('default_tool_directory');
export const selectToolDirectory = () => invoke('select_tool_directory');

export const testToolConnection = (toolId: string, apiKey: string) =>
  invoke('test_tool_connection', { toolId, apiKey });
/**
 * With `previewToken` (a preview's fileToken) the write is made only to the
 * file that preview showed; a file changed since is refused
 * (isPreviewOutdated) and left as it is.
 */
export const configureTool = (
  toolId: string,
  apiKey: string,
  model: string,
  previewToken?: string,
) =>
  invoke(
    'configure_tool',
    previewToken === undefined
      ? { toolId, apiKey, model }
      : { toolId, apiKey, model, previewToken },
  );
/** What configure_tool would write, without writing: both texts masked. */
export const previewConfigWrite = (toolId: string, apiKey: string, model: string) =>
  invoke('preview_config_write', { toolId, apiKey, model });
export const disconnectTool = (toolId: string) => invoke('disconnect_tool', { toolId });
export const getToolConfigStates = () => invoke('get_tool_config_states');
export const listConfigBackups = () => invoke('list_config_backups');
export const compareConfigBackup = (toolId: string, fileName: string) =>
  invoke('compare_config_backup', { toolId, fileName });
export const restoreConfigBackup = (toolId: string, fileName: string) =>
  invoke('restore_config_backup', { toolId, fileName });
export const revealConfigBackup = (toolId: string) => invoke('reveal_config_backup', { toolId });

/**
 * Undoes the tool's last configuration write. When that write made the file,
 * only a call with `confirmedRemoval` removes it; without it the command
 * fails with the question to ask (isRemovalQuestion).
 */
export const undoConfigWrite = (toolId: string, confirmedRemoval: boolean) =>
  invoke('undo_config_write', { toolId, confirmedRemoval });

/**
 * Whether a failure of undo_config_write is its question before removing a
 * file, in any language loaded: a call answers in the language it was made in,
 * which may no longer be the current one.
 */
export function isRemovalQuestion(text: string): boolean {
  return loadedTexts().some(
    ({ native }) =>
      text.startsWith(native.removalQuestionStart) && text.endsWith(native.removalQuestionEnd),
  );
}

/**
 * Whether a failure of configure_tool is its refusal of a file changed since
 * the preview it was given, in any language loaded.
 */
export function isPreviewOutdated(text: string): boolean {
  return loadedTexts().some(({ native }) => text === native.previewOutdated);
}

// The one event.

/** The event the browser sign-in ends with; its payload is an OAuthCompleted. */
export const OAUTH_COMPLETED = 'oauth://completed';

/** Subscribes to the end of a browser sign-in; resolves with the function that ends it. */
export function onSignInCompleted(handler: (payload: unknown) => void): Promise<Unlisten> {
  return listen(OAUTH_COMPLETED, handler);
}
