import { LoaderCircle } from 'lucide-preact';
import { t } from '../i18n';

/** The first screen; its line shows once the language is settled, so it shows in that language. */
export function LoadingScreen({ settled }: { settled: boolean }) {
  return (
    <main class="center-screen" aria-busy="true">
      <LoaderCircle class="spin center-icon" size={32} />
      {settled ? <p>{t().loading.session}</p> : null}
    </main>
  );
}
