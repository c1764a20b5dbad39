import { useEffect, useState } from 'preact/hooks';
import { Copy, ExternalLink, LoaderCircle, LogIn, Moon, Shield, Sun } from 'lucide-preact';
import { copyText } from '../clipboard';
import { BrandMark } from '../components/BrandMark';
import { IconButton } from '../components/IconButton';
import { t } from '../i18n';
import type { AppStore } from '../store';
import type { SignInState } from '../store/core';
import type { Theme } from '../theme';

interface Props {
  store: AppStore;
  theme: Theme;
  signIn: SignInState;
}

export function SignInScreen({ store, theme, signIn }: Props) {
  const { waiting, error: signInError, link, expired } = signIn;
  const texts = t().signIn;
  // What the last "复制登录链接" did, until the link changes.
  const [copied, setCopied] = useState<{ link: string; ok: boolean } | null>(null);
  const copiedNow = copied !== null && copied.link === link ? copied : null;

  // The screen listens for the end of a browser sign-in while it is shown.
  useEffect(() => store.session.watchSignIn(), [store]);

  const startLogin = () => store.session.startBrowserLogin();
  const cancelLogin = () => store.session.cancelBrowserLogin();
  const copyLink = async (text: string) => setCopied({ link: text, ok: await copyText(text) });

  return (
    <main class="signin-screen">
      <IconButton
        class="theme-toggle"
        label={texts.toggleTheme}
        onClick={() => store.setTheme(theme === 'dark' ? 'light' : 'dark')}
      >
        {theme === 'dark' ? <Sun size={18} /> : <Moon size={18} />}
      </IconButton>
      <section class="signin-panel">
        <BrandMark large />
        <h1 class="signin-heading">{texts.heading}</h1>
        <p class="signin-line">{texts.line}</p>
        {expired && !waiting ? (
          <p class="signin-notice" role="status">
            {texts.expired}
          </p>
        ) : null}
        <button
          type="button"
          class="button button-primary button-block"
          disabled={waiting}
          onClick={() => void startLogin()}
        >
          {waiting ? <LoaderCircle class="spin" size={16} /> : <LogIn size={16} />}
          {waiting ? texts.waiting : texts.browserLogin}
        </button>
        {waiting && link !== null ? (
          <div class="signin-link" role="group" aria-label={texts.linkLabel}>
            <p class="signin-link-hint">{texts.linkHint}</p>
            <input
              class="input mono"
              type="text"
              readOnly
              value={link}
              aria-label={texts.linkLabel}
              onFocus={(event) => event.currentTarget.select()}
            />
            <div class="signin-link-actions">
              <button type="button" class="button" onClick={() => void copyLink(link)}>
                <Copy size={16} />
                {texts.copyLink}
              </button>
              <button
                type="button"
                class="button"
                onClick={() => void store.session.reopenBrowserLogin()}
              >
                <ExternalLink size={16} />
                {texts.reopen}
              </button>
            </div>
            <p class="signin-link-status" role="status">
              {copiedNow === null ? '' : copiedNow.ok ? texts.linkCopied : texts.copyFailed}
            </p>
          </div>
        ) : null}
        {waiting ? (
          <button type="button" class="button button-block" onClick={() => void cancelLogin()}>
            {t().common.cancel}
          </button>
        ) : null}
        {signInError ? (
          <p class="signin-error" role="alert">
            {signInError}
          </p>
        ) : null}
        <p class="signin-note">
          <Shield size={14} />
          {texts.tokenNote}
        </p>
      </section>
    </main>
  );
}
