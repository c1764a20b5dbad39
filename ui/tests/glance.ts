// What the fake bridges of the unit and the browser tests answer for the
// app's settings and the history of spend, typed by the generated module of
// the commands, and the helpers that build histories for a test.

import type { AppSettings, CommandAnswers, SpendDay } from '../src/generated/commands';

/** The settings as the native side answers them before the user changed any. */
export const DEFAULT_SETTINGS: AppSettings = {
  keepInTray: false,
  startAtLogin: false,
  refreshMinutes: 15,
  balanceAlert: { on: false, below: null },
  budgetAlert: { on: false, above: null },
  keyQuotaAlert: { on: false },
};

/** Today in Asia/Shanghai (the gateway's day), as YYYY-MM-DD. */
export function gatewayToday(now: Date = new Date()): string {
  return now.toLocaleDateString('en-CA', { timeZone: 'Asia/Shanghai' });
}

/** The day `offset` days before `day` (YYYY-MM-DD). */
export function daysBefore(day: string, offset: number): string {
  const [year, month, date] = day.split('-').map(Number);
  return new Date(Date.UTC(year!, month! - 1, date! - offset)).toISOString().slice(0, 10);
}

/** A day's figures: spend, requests and balance (null: unknown). */
export type Figures = [spend: number | null, requests: number | null, balance: number | null];

/**
 * `count` days ending with `today`, oldest first, as get_spend_history
 * answers them: the figures of `known` by how many days before today
 * (0: today), every other day never seen.
 */
export function spendDays(
  count: number,
  known: Record<number, Figures> = {},
  today: string = gatewayToday(),
): SpendDay[] {
  return Array.from({ length: count }, (_, index) => {
    const offset = count - 1 - index;
    const figures = known[offset];
    return {
      day: daysBefore(today, offset),
      spend: figures?.[0] ?? null,
      requests: figures?.[1] ?? null,
      balance: figures?.[2] ?? null,
      readings: figures ? 1 : 0,
    };
  });
}

/** The answers a start asks for: the default settings and a history of days never seen. */
export function glanceAnswers(): Pick<CommandAnswers, 'get_app_settings' | 'get_spend_history'> {
  return {
    get_app_settings: DEFAULT_SETTINGS,
    get_spend_history: { days: spendDays(30) },
  };
}
