import { RefreshCw, ShieldCheck } from 'lucide-preact';
import type { AppStore } from '../store';
import { t } from '../i18n';

interface Props {
  store: AppStore;
  errorText: string;
}

/** Shown when the stored session could not be read or checked. */
export function RecoverErrorScreen({ store, errorText }: Props) {
  const texts = t().recover;
  return (
    <main class="center-screen">
      <ShieldCheck class="center-icon" size={40} />
      <h1 class="center-heading">{texts.heading}</h1>
      <p class="center-text">{errorText}</p>
      <div class="center-actions">
        <button
          type="button"
          class="button button-primary"
          onClick={() => void store.session.restore()}
        >
          <RefreshCw size={16} />
          {texts.retry}
        </button>
        <button type="button" class="button" onClick={() => store.session.toSignIn()}>
          {texts.signInAgain}
        </button>
      </div>
    </main>
  );
}
