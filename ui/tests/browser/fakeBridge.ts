// The stand-in for the shell's bridge that the browser tests put into the page
// before any of its scripts run. `installFakeBridge` is serialised into the
// page, so it must not use anything from this module's scope.

import { CATALOGUE } from '../../src/generated/catalogue';

export type Reply =
  { ok: unknown; delayMs?: number } | { err: string; delayMs?: number } | { hold: true };

export interface Scenario {
  /**
   * Replies by command; a list gives successive calls their replies, its last
   * one repeating. set_language answers {language: "zh"} unless given.
   */
  replies: Record<string, Reply | Reply[]>;
}

export interface FakeControl {
  calls: { name: string; args: Record<string, unknown> }[];
  violations: string[];
  emit(event: string, payload: unknown): void;
  release(name: string, reply: Reply): void;
  setReply(name: string, reply: Reply | Reply[]): void;
  listenerCount(event: string): number;
}

declare global {
  interface Window {
    __fake: FakeControl;
  }
}

export function installFakeBridge(scenario: Scenario): void {
  // Chinese unless the scenario says otherwise.
  const replies: Record<string, Reply | Reply[]> = {
    set_language: { ok: { language: 'zh' } },
    ...scenario.replies,
  };
  const calls: FakeControl['calls'] = [];
  const violations: string[] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const held: { name: string; resolve: (v: unknown) => void; reject: (r: unknown) => void }[] = [];

  document.addEventListener('securitypolicyviolation', (event) => {
    violations.push(`${event.violatedDirective} ${event.blockedURI}`);
  });

  const nextReply = (name: string): Reply | undefined => {
    const reply = replies[name];
    if (Array.isArray(reply)) return reply.length > 1 ? reply.shift() : reply[0];
    return reply;
  };
  const settle = (reply: Reply, resolve: (v: unknown) => void, reject: (r: unknown) => void) => {
    if ('err' in reply) reject(reply.err);
    else if ('ok' in reply) resolve(reply.ok);
  };

  const bridge = {
    invoke(name: string, args?: Record<string, unknown>): Promise<unknown> {
      calls.push({ name, args: args ?? {} });
      const reply = nextReply(name);
      return new Promise((resolve, reject) => {
        if (!reply) {
          reject(`command ${name} not found`);
        } else if ('hold' in reply) {
          held.push({ name, resolve, reject });
        } else {
          setTimeout(() => settle(reply, resolve, reject), reply.delayMs ?? 0);
        }
      });
    },
    listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(handler);
      return Promise.resolve(() => {
        set.delete(handler);
      });
    },
  };
  Object.defineProperty(window, '__VELMAR__', { value: Object.freeze(bridge) });

  window.__fake = {
    calls,
    violations,
    emit(event, payload) {
      for (const handler of [...(listeners.get(event) ?? [])]) handler(payload);
    },
    release(name, reply) {
      const index = held.findIndex((h) => h.name === name);
      if (index < 0) throw new Error(`no held call of ${name}`);
      const [call] = held.splice(index, 1);
      settle(reply, call!.resolve, call!.reject);
    },
    setReply(name, reply) {
      replies[name] = Array.isArray(reply) ? [...reply] : reply;
    },
    listenerCount(event) {
      return listeners.get(event)?.size ?? 0;
    },
  };
}

/** The eight tools as the native side reports them on a typical machine. */
export const TOOLS = [
  tool('codex', 'Codex 命令行', true, 'codex-cli 0.55.0'),
  tool('claude', 'Claude Code', true, '2.1.3 (Claude Code)'),
  tool('grok', 'Grok Build', false, null),
  tool('opencode', 'OpenCode', true, null),
  tool('pi', 'Pi', false, null),
  tool('openclaw', 'OpenClaw', true, '1.4.0'),
  tool('chatgpt-desktop', 'ChatGPT 桌面版', false, null),
  tool('claude-desktop', 'Claude 桌面版', false, null),
];

/** One tool's get_tool_statuses record; whether it installs and configures is its catalogue row's. */
export function tool(id: string, name: string, installed: boolean, version: string | null) {
  const row = CATALOGUE.find((entry) => entry.id === id);
  return {
    id,
    name,
    installed,
    version,
    executablePath: installed ? `/usr/local/bin/${id}` : null,
    supportsInstall: row?.supportsInstall ?? false,
    supportsConfig: row?.supportsConfig ?? false,
  };
}

/** A signed-in start: the tools, the user, the overview and the keys; `extra` adds or replaces replies. */
export function signedIn(extra: Scenario['replies'] = {}): Scenario {
  return {
    replies: {
      get_tool_statuses: { ok: TOOLS },
      restore_session: { ok: USER },
      get_overview: { ok: OVERVIEW_WITH_GROUPS },
      list_api_keys: { ok: { items: KEYS } },
      ...extra,
    },
  };
}

/**
 * A preview_config_write answer: the file, its text now (null: none) and
 * after the write, and the token of the file as read (a digest of its
 * bytes, "none" without a file), which the write takes back.
 */
export function configPreview(
  target: string,
  current: string | null,
  next: string,
  fileToken = current === null ? 'none' : 'f'.repeat(64),
) {
  return { target, current, next, fileToken };
}

export const USER = { id: 7, username: 'alice', email: 'alice@example.com' };

export const OVERVIEW = {
  profile: { balance: 1234.5, username: 'alice' },
  keys: { total: 0, items: [{ id: 1 }, { id: 2 }] },
  groups: [],
  rates: null,
  usage: { today_cost: '3.2', request_count: 12345 },
  subscriptions: null,
};

/** Keys as `list_api_keys` answers them, with usage attached. */
export const KEYS = [
  {
    id: 11,
    name: 'Codex 工作站',
    key: 'sk-velmar-0123456789abcdefghijklmnopqrstuv',
    created_at: new Date(2025, 2, 7, 12).toISOString(),
    group_id: 1,
    quota: 0,
    status: 'active',
    usage: { api_key_id: 11, total_cost: 1.5 },
  },
  {
    id: 12,
    name: '旧密钥',
    key: 'sk-short',
    group_id: 2,
    quota: '25',
    status: 'inactive',
    usage: { api_key_id: 12, used_quota: null },
  },
  { id: 13, name: '', created_at: new Date(2025, 10, 20, 12).toISOString(), quota: 12.5 },
];

/** An overview whose groups the keys page offers. */
export const OVERVIEW_WITH_GROUPS = {
  ...OVERVIEW,
  keys: { total: 3, items: KEYS },
  groups: [
    { id: 1, name: '默认分组' },
    { id: 2, name: 'Claude 专线' },
  ],
};
