// The interface's one way to the native side, and the only importer of the
// shell's bridge (bridge.ts). Every command goes by its name from the
// generated module of the command table (velmar-commands-ts), with the
// arguments the table declares, through that module's one function per
// command (`commands`), and every answer is checked here, once, against the
// shape the table declares before anyone reads it; every event's payload is
// checked the same way against the event table. The gateway's own records
// (the user, the overview, the keys) are JSON of any shape: they pass
// unchecked and the lenient readers of domain/answers.ts and domain/keys.ts
// read them.

import {
  errorText,
  hasBridge,
  invoke as bridgeInvoke,
  listen as bridgeListen,
  type Unlisten,
} from './bridge';
import { loadedTexts, t } from './i18n';
import {
  commandFunctions,
  isAnswerOf,
  isPayloadOf,
  type CommandAnswers,
  type CommandArgs,
  type CommandName,
  type EventName,
  type EventPayloads,
} from './generated/commands';

export { errorText, hasBridge, type Unlisten };
export type {
  AccountGlance,
  AppSettings,
  BackupComparison,
  BackupFile,
  BackupSection,
  CommandName,
  ConfigPreview,
  EventName,
  ProbeResult,
  RememberedToolStatus,
  SignInCompleted,
  SpendDay,
  ToolActionResult,
  ToolConfigState,
  ToolStatus,
} from './generated/commands';

/**
 * The failure of an answer (or an event's payload) that does not have the
 * shape the tables declare.
 */
export function unexpectedAnswerText(name: CommandName | EventName): string {
  return t().native.unexpectedAnswer(name);
}

/**
 * Calls the command `name`. Resolves with its checked answer; rejects with
 * its error text (a plain string), or unexpectedAnswerText when the answer
 * is not what the table declares.
 */
export async function invoke<N extends CommandName>(
  name: N,
  args: CommandArgs[N],
): Promise<CommandAnswers[N]> {
  const answer = await bridgeInvoke(name, args);
  if (!isAnswerOf(name, answer)) throw unexpectedAnswerText(name);
  return answer;
}

/**
 * The commands, one function each (its name in lowerCamelCase:
 * `commands.installTool({ toolId })`), each a checked call of `invoke`.
 */
export const commands = commandFunctions(invoke);

/**
 * Subscribes to the event `name`: `handler` gets each payload that has the
 * shape the event table declares; a payload of another shape goes to
 * `unexpected` with unexpectedAnswerText instead. Resolves with the function
 * that ends the subscription.
 */
export function listen<E extends EventName>(
  name: E,
  handler: (payload: EventPayloads[E]) => void,
  unexpected: (text: string) => void,
): Promise<Unlisten> {
  return bridgeListen(name, (payload) => {
    if (isPayloadOf(name, payload)) handler(payload);
    else unexpected(unexpectedAnswerText(name));
  });
}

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
