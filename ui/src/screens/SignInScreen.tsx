import { useEffect } from 'preact/hooks';
import { LoaderCircle, LogIn, Moon, Shield, Sun } from 'lucide-preact';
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
  const { waiting, error: signInError } = signIn;
  const texts = t().signIn;

  // The screen listens for the end of a browser sign-in while it is shown.
  useEffect(() => store.session.watchSignIn(), [store]);

  const startLogin = () => store.session.startBrowserLogin();
  const cancelLogin = () => store.session.cancelBrowserLogin();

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
        <button
          type="button"
          class="button button-primary button-block"
          disabled={waiting}
          onClick={() => void startLogin()}
        >
          {waiting ? <LoaderCircle class="spin" size={16} /> : <LogIn size={16} />}
          {waiting ? texts.waiting : texts.browserLogin}
        </button>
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
