import type { Unlisten, VelmarBridge } from '../../src/bridge';
import { catalogueTool } from '../../src/domain/catalogue';
import type { ToolStatus } from '../../src/types';
import { glanceAnswers } from '../glance';

type Handler = (args: Record<string, unknown>) => unknown;

interface PendingCall {
  name: string;
  args: Record<string, unknown>;
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

/**
 * A scripted stand-in for the shell's bridge. Commands with a handler answer
 * from it (a thrown value becomes the rejection); others wait until the test
 * answers them with `answer` or `fail`. The language is Chinese unless a test
 * says otherwise: set_language answers {language: "zh"}; nothing is
 * remembered of the tools: get_remembered_tool_statuses answers null; the
 * app's settings are the defaults and the history of spend has no figures.
 */
export class FakeBridge implements VelmarBridge {
  readonly calls: { name: string; args: Record<string, unknown> }[] = [];
  private readonly handlers = new Map<string, Handler>([
    ['set_language', () => ({ language: 'zh' })],
    // Nothing remembered unless a test says otherwise.
    ['get_remembered_tool_statuses', () => null],
    ...Object.entries(glanceAnswers()).map(([name, answer]): [string, Handler] => [
      name,
      () => structuredClone(answer),
    ]),
  ]);
  private readonly pending: PendingCall[] = [];
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();

  /** Answers every later call of `name` through `handler`. */
  on(name: string, handler: Handler): this {
    this.handlers.set(name, handler);
    return this;
  }

  /** Every later call of `name` resolves with `value`. */
  returns(name: string, value: unknown): this {
    return this.on(name, () => value);
  }

  /** Every later call of `name` rejects with `text`. */
  rejects(name: string, text: string): this {
    return this.on(name, () => {
      throw text;
    });
  }

  invoke(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
    this.calls.push({ name, args });
    const handler = this.handlers.get(name);
    if (handler) return Promise.resolve().then(() => handler(args));
    return new Promise((resolve, reject) => this.pending.push({ name, args, resolve, reject }));
  }

  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(handler);
    return Promise.resolve(() => {
      set.delete(handler);
    });
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  emit(event: string, payload: unknown): void {
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler(payload);
  }

  /** Names of the calls made so far. */
  names(): string[] {
    return this.calls.map((c) => c.name);
  }

  /** The calls made so far but those of set_language, which start-up and the settings make. */
  callsBesideLanguage(): { name: string; args: Record<string, unknown> }[] {
    return this.calls.filter((c) => c.name !== 'set_language');
  }

  /** Names of the calls still waiting for an answer. */
  waiting(): string[] {
    return this.pending.map((c) => c.name);
  }

  private take(name: string, which: 'oldest' | 'newest'): PendingCall {
    const index =
      which === 'oldest'
        ? this.pending.findIndex((c) => c.name === name)
        : this.pending.findLastIndex((c) => c.name === name);
    if (index < 0) throw new Error(`no pending call of ${name}`);
    return this.pending.splice(index, 1)[0]!;
  }

  /** Resolves the oldest (or newest) waiting call of `name`. */
  answer(name: string, value: unknown, which: 'oldest' | 'newest' = 'oldest'): void {
    this.take(name, which).resolve(value);
  }

  /** Rejects the oldest (or newest) waiting call of `name` with `text`. */
  fail(name: string, text: string, which: 'oldest' | 'newest' = 'oldest'): void {
    this.take(name, which).reject(text);
  }

  install(): this {
    window.__VELMAR__ = this;
    return this;
  }
}

/** Lets every queued promise reaction run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 10; i += 1) await new Promise((r) => setTimeout(r, 0));
}

/** An installed tool's status as the app reports it: whether it installs and configures is its catalogue row's. */
export function toolStatus(id: string, patch: Partial<ToolStatus> = {}): ToolStatus {
  const row = catalogueTool(id);
  return {
    id,
    name: `${id} 名`,
    installed: true,
    version: '2.0.1',
    executablePath: '/x',
    supportsInstall: row?.supportsInstall ?? false,
    supportsConfig: row?.supportsConfig ?? false,
    ...patch,
  };
}
