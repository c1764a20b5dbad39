// The interface's own types, and the records of the native side's answers
// that the whole interface uses (from the generated module of the commands).

export type { ToolActionResult, ToolStatus } from './generated/commands';
import type { ToolStatus } from './generated/commands';

/** The signed-in user as the gateway describes it (read leniently). */
export type User = Record<string, unknown>;

/** The `get_overview` answer: profile, keys, groups, rates, usage, subscriptions. */
export type Overview = Record<string, unknown>;

export type Phase = 'loading' | 'guest' | 'recover-error' | 'ready';
export type Page = 'overview' | 'keys' | 'settings';

/** The dialog open over the frame, if any. */
export type OpenDialog =
  | { kind: 'configure'; tool: ToolStatus }
  | { kind: 'launch'; tool: ToolStatus; directory: string }
  | { kind: 'uninstall'; tool: ToolStatus }
  | { kind: 'create-key' }
  | { kind: 'backups' }
  /** Holds a new key's secret until the dialog closes; it is kept nowhere else. */
  | { kind: 'created-key'; secret: string };
