// The one connection to the native side. The shell injects `window.__VELMAR__`
// before the page loads; nothing else in the interface touches it.

import { t } from './i18n';

export type Unlisten = () => void;

export interface VelmarBridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __VELMAR__?: VelmarBridge;
  }
}

/** The text of a call made outside the application's window (no bridge). */
export function noBridgeText(): string {
  return t().native.noBridge;
}

function bridge(): VelmarBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__VELMAR__;
}

/** True when the page runs inside the application's window. */
export function hasBridge(): boolean {
  return bridge() !== undefined;
}

/**
 * Calls a native command. Resolves with its JSON result; rejects with the
 * command's error text (a plain string).
 */
export async function invoke<T = unknown>(
  name: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  const b = bridge();
  if (!b) throw noBridgeText();
  return (await b.invoke(name, args)) as T;
}

/** Subscribes to a native event; resolves with the function that ends it. */
export async function listen<T = unknown>(
  event: string,
  handler: (payload: T) => void,
): Promise<Unlisten> {
  const b = bridge();
  if (!b) throw noBridgeText();
  return b.listen(event, (payload) => handler(payload as T));
}

/** The text of a failure: an error object's message, else the value as text. */
export function errorText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  return String(failure);
}
