// The session slice: the phase machine (loading, sign-in, failed restore,
// signed in), restoring the stored session, the browser sign-in and signing
// out on this machine.

import {
  commands,
  errorText,
  hasBridge,
  listen,
  type SignInCompleted,
  type Unlisten,
} from '../api';
import { t } from '../i18n';
import { isObject } from '../domain/answers';
import type { User } from '../types';
import type { AccountSlice } from './account';
import { settledAfter, type SignInState, type StoreCore } from './core';
import type { GlanceSlice } from './glance';
import { benchMark } from '../bench';

/** The sign-in screen as it first shows: not waiting, no failure. */
const FRESH_SIGN_IN: SignInState = { waiting: false, error: '', link: null, expired: false };

export class SessionSlice {
  constructor(
    private readonly core: StoreCore,
    private readonly account: AccountSlice,
    private readonly glance: GlanceSlice,
  ) {}

  /** Asks the native side for the stored session; only the newest answer decides. */
  async restore(after?: Promise<unknown>): Promise<void> {
    const sequence = this.core.get().restoreSequence + 1;
    this.core.update({ restoreSequence: sequence, phase: 'loading', errorText: '' });
    // The answer is applied only once `after` (the texts) has settled.
    const settled = settledAfter(after);
    let answer: unknown;
    try {
      answer = await commands.restoreSession().finally(() => settled);
      benchMark('session-answered');
    } catch (failure) {
      if (this.core.get().restoreSequence !== sequence) return;
      this.core.update({ errorText: errorText(failure), phase: 'recover-error' });
      return;
    }
    if (this.core.get().restoreSequence !== sequence) return;
    if (isObject(answer)) {
      await this.enterReady(answer);
    } else {
      // A notice of the expired session that came first stays.
      const { expired } = this.core.get().signIn;
      this.core.update({ phase: 'guest', signIn: { ...FRESH_SIGN_IN, expired } });
    }
  }

  /** "重新登录" on the recover-error screen: errorText stays as it is. */
  toSignIn(): void {
    this.core.update({ phase: 'guest', signIn: FRESH_SIGN_IN });
  }

  /**
   * Signed in: show the frame and load the account data, then the history
   * of spend (the overview records today's figures in it).
   */
  async enterReady(user: User): Promise<void> {
    this.core.update({ user, phase: 'ready' });
    await this.account.loadData();
    await this.glance.loadHistory();
  }

  /** Forgets the session on this machine; a failed sign-out changes nothing and shows nothing. */
  async signOut(): Promise<void> {
    try {
      await commands.logoutLocal();
    } catch {
      return;
    }
    this.account.dropPendingLoads();
    this.glance.dropAccountData();
    this.core.update({
      user: null,
      overview: null,
      keys: [],
      keysComplete: false,
      phase: 'guest',
      signIn: FRESH_SIGN_IN,
      page: 'overview',
      dialog: null,
    });
  }

  private setSignIn(patch: Partial<SignInState>): void {
    this.core.update({ signIn: { ...this.core.get().signIn, ...patch } });
  }

  /**
   * The sign-in screen's subscriptions: to the end of a browser sign-in, and
   * to the news that the stored session expired (kept for the screen when
   * it came before); returns the function that ends them. Outside the
   * application's window nothing is subscribed.
   */
  watchSignIn(): () => void {
    const unlisteners: Unlisten[] = [];
    let watching = true;
    const subscribed = (stop: Unlisten) => {
      if (watching) unlisteners.push(stop);
      else stop();
    };
    const failed = (failure: unknown) => {
      if (watching) this.setSignIn({ error: errorText(failure) });
    };
    if (hasBridge()) {
      listen(
        'oauth://completed',
        (payload) => void this.signInCompleted(payload, () => watching),
        (text) => this.setSignIn({ waiting: false, error: text }),
      ).then(subscribed, failed);
      listen(
        'session://expired',
        () => {
          if (watching && !this.core.get().signIn.waiting) this.setSignIn({ expired: true });
        },
        (text) => this.setSignIn({ error: text }),
      ).then(subscribed, failed);
    }
    return () => {
      watching = false;
      for (const stop of unlisteners.splice(0)) stop();
    };
  }

  /** The browser reports the end of its sign-in through one event. */
  private async signInCompleted(event: SignInCompleted, watching: () => boolean): Promise<void> {
    this.setSignIn({ waiting: false, link: null });
    if (!event.success) {
      this.setSignIn({
        error: event.error === null || event.error === '' ? t().signIn.notCompleted : event.error,
      });
      return;
    }
    let user: unknown = event.user;
    if (user === null || user === undefined) {
      try {
        user = await commands.restoreSession();
      } catch (failure) {
        if (watching()) this.setSignIn({ error: errorText(failure) });
        return;
      }
    }
    if (isObject(user)) {
      await this.enterReady(user);
    } else if (watching()) {
      this.setSignIn({ error: t().signIn.noProfile });
    }
  }

  /**
   * "浏览器快捷登录": waits for the browser until the event or "取消", and
   * offers the sign-in's page as a link meanwhile.
   */
  async startBrowserLogin(): Promise<void> {
    this.setSignIn({ waiting: true, error: '', link: null, expired: false });
    try {
      await commands.startBrowserLogin();
    } catch (failure) {
      this.setSignIn({ waiting: false, error: errorText(failure) });
      return;
    }
    let link: string | null;
    try {
      link = await commands.getBrowserLoginLink();
    } catch {
      // Without its link the wait goes on as before, with "取消" alone.
      return;
    }
    if (this.core.get().signIn.waiting) this.setSignIn({ link });
  }

  /** "重新打开浏览器": the same sign-in's page once more; the wait goes on. */
  async reopenBrowserLogin(): Promise<void> {
    this.setSignIn({ error: '' });
    try {
      await commands.reopenBrowserLogin();
    } catch (failure) {
      if (this.core.get().signIn.waiting) this.setSignIn({ error: errorText(failure) });
    }
  }

  async cancelBrowserLogin(): Promise<void> {
    try {
      await commands.cancelBrowserLogin();
    } catch (failure) {
      this.setSignIn({ error: errorText(failure) });
    } finally {
      this.setSignIn({ waiting: false, link: null });
    }
  }
}
