// The app's own settings as the settings page edits them: the refresh
// intervals offered, the alert amounts as typed, and which control a refusal
// of the native side concerns.

import type { AppSettings } from '../api';
import { loadedTexts } from '../i18n';

/** The minutes between two readings of the account that the native side takes. */
export const REFRESH_MINUTES: readonly number[] = [5, 15, 30, 60];

/** A control of the settings section: a top-level member of the settings. */
export type SettingsField = keyof AppSettings;

const FIELDS: readonly SettingsField[] = [
  'keepInTray',
  'startAtLogin',
  'refreshMinutes',
  'balanceAlert',
  'budgetAlert',
  'keyQuotaAlert',
];

/**
 * The member of the settings that a failure of set_app_settings refuses
 * ("balanceAlert.below"), in any language loaded (a call answers in the
 * language it was made in); null for any other failure.
 */
export function refusedMember(text: string): string | null {
  for (const { native } of loadedTexts()) {
    if (text.startsWith(native.invalidSettings)) {
      // A long member name comes cut short, with an ellipsis.
      return text.slice(native.invalidSettings.length).replace(/\u2026$/, '');
    }
  }
  return null;
}

/**
 * The control a failure to save concerns: the one whose member it refuses,
 * else `changed`, the one the user changed.
 */
export function failedField(text: string, changed: SettingsField | null): SettingsField | null {
  const top = refusedMember(text)?.split('.')[0];
  return FIELDS.find((field) => field === top) ?? changed;
}

/** The most characters an amount field takes. */
export const AMOUNT_MAX_LENGTH = 12;

/**
 * An amount in US dollars as typed: null when the field is empty (no line
 * set), the number when it is a plain decimal, undefined when it is not one.
 */
export function parseAmount(text: string): number | null | undefined {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  if (!/^(\d+(\.\d*)?|\.\d+)$/.test(trimmed)) return undefined;
  const value = Number(trimmed);
  return Number.isFinite(value) ? value : undefined;
}

/** An amount as its field shows it: empty when no line is set. */
export function amountText(value: number | null): string {
  return value === null ? '' : String(value);
}

/** The settings with the tray setting changed: without the tray there is no start at login. */
export function withKeepInTray(settings: AppSettings, keepInTray: boolean): AppSettings {
  return {
    ...settings,
    keepInTray,
    startAtLogin: keepInTray ? settings.startAtLogin : false,
  };
}

/** The intervals the drop-down offers: the usual ones, and the saved one if it is another. */
export function refreshChoices(current: number): number[] {
  return REFRESH_MINUTES.includes(current)
    ? [...REFRESH_MINUTES]
    : [...REFRESH_MINUTES, current].sort((a, b) => a - b);
}
