import { PageHeader } from '../components/PageHeader';
import type { PageProps } from './KeysPage';

/** The settings page; its rows are still to come. */
export function SettingsPage(_props: PageProps) {
  return <PageHeader title="设置" />;
}
