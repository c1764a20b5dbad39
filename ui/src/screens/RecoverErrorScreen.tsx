import { RefreshCw, ShieldCheck } from 'lucide-preact';
import type { AppStore } from '../store';

interface Props {
  store: AppStore;
  errorText: string;
}

/** Shown when the stored session could not be read or checked. */
export function RecoverErrorScreen({ store, errorText }: Props) {
  return (
    <main class="center-screen">
      <ShieldCheck class="center-icon" size={40} />
      <h1 class="center-heading">暂时无法恢复登录</h1>
      <p class="center-text">{errorText}</p>
      <div class="center-actions">
        <button
          type="button"
          class="button button-primary"
          onClick={() => void store.session.restore()}
        >
          <RefreshCw size={16} />
          重试
        </button>
        <button type="button" class="button" onClick={() => store.session.toSignIn()}>
          重新登录
        </button>
      </div>
    </main>
  );
}
