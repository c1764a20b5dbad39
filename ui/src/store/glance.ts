// The glance slice: the app's own settings (tray, refresh, alerts), the
// history of spend, and what the native side tells the page between the
// calls: the account's figures after each of its readings and which page to
// show (a notification was clicked). The history's export and clearing are
// in glanceActions.ts, with the views that offer them.

import { commands, errorText, hasBridge, listen, type AppSettings } from '../api';
import type { SettingsField } from '../domain/appSettings';
import type { SettingsStatus, StoreCore } from './core';

/** How many days the overview's chart and table show. */
export const HISTORY_DAYS = 30;

const SETTLED: SettingsStatus = { loading: false, error: '', field: null };

export class GlanceSlice {
  // Only the newest save's answer counts; the settings as last confirmed
  // come back when a save fails.
  private saveSequence = 0;
  private saved: AppSettings | null = null;
  // Only the newest history read counts; bumped at sign-out so that an
  // answer still on its way is dropped.
  private historySequence = 0;

  constructor(private readonly core: StoreCore) {}

  /** Reads the settings (at start, and again from the settings page after a failure). */
  async loadSettings(): Promise<void> {
    this.core.update({ settingsStatus: { ...SETTLED, loading: true } });
    const sequence = this.saveSequence;
    try {
      const settings = await commands.getAppSettings();
      // A save made meanwhile knows better.
      if (sequence !== this.saveSequence) return;
      this.saved = settings;
      this.core.update({ appSettings: settings, settingsStatus: SETTLED });
    } catch (failure) {
      if (sequence !== this.saveSequence) return;
      this.core.update({ settingsStatus: { ...SETTLED, error: errorText(failure) } });
    }
  }

  /**
   * Saves `next`, changed in the control `field`: shown at once, then as the
   * native side saved it. After a failure the settings go back to the last
   * saved ones and the failure is kept with `field` (the section shows it at
   * the control it concerns).
   */
  async saveSettings(next: AppSettings, field: SettingsField): Promise<void> {
    const sequence = ++this.saveSequence;
    this.core.update({ appSettings: next, settingsStatus: SETTLED });
    try {
      const saved = await commands.setAppSettings({ settings: next });
      this.saved = saved;
      if (sequence === this.saveSequence) this.core.update({ appSettings: saved });
    } catch (failure) {
      // A later save carries every setting again; its own answer decides.
      if (sequence !== this.saveSequence) return;
      this.core.update({
        appSettings: this.saved,
        settingsStatus: { ...SETTLED, error: errorText(failure), field },
      });
    }
  }

  /** The last days of spend; a failure shows in their place and keeps what was shown. */
  async loadHistory(): Promise<void> {
    const sequence = ++this.historySequence;
    try {
      const history = await commands.getSpendHistory({ days: HISTORY_DAYS });
      if (sequence === this.historySequence) {
        this.core.update({ spendHistory: history.days, historyError: '' });
      }
    } catch (failure) {
      if (sequence === this.historySequence) this.core.update({ historyError: errorText(failure) });
    }
  }

  /** Signed out: the account's history and figures go, and any read still on its way. */
  dropAccountData(): void {
    this.historySequence += 1;
    this.core.update({ spendHistory: null, historyError: '', glance: null });
  }

  /**
   * Follows the native side for the page's whole life: "app://show-page"
   * switches the page; "account://glance" brings the figures of a reading
   * (shown while signed in) and today's row of the history with it. Payloads
   * of another shape are dropped: nothing the user did is waiting for them.
   * Returns the function that ends it; outside the application's window
   * nothing is subscribed.
   */
  follow(): () => void {
    if (!hasBridge()) return () => {};
    const ignore = () => {};
    const subscriptions = [
      listen('app://show-page', ({ page }) => this.core.update({ page }), ignore),
      listen(
        'account://glance',
        (glance) => {
          if (this.core.get().phase !== 'ready') return;
          if (glance.state === 'ok') this.core.update({ glance });
          void this.loadHistory();
        },
        ignore,
      ),
    ];
    return () => {
      for (const subscription of subscriptions) subscription.then((stop) => stop(), ignore);
    };
  }
}
