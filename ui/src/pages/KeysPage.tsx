import { PageHeader } from '../components/PageHeader';
import type { AppState, AppStore } from '../store';

export interface PageProps {
  store: AppStore;
  state: AppState;
}

/** The API keys page; its list and dialogs are still to come. */
export function KeysPage(_props: PageProps) {
  return <PageHeader title="API 密钥" />;
}
