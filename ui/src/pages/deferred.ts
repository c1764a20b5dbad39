// The views that load after the first paint, a chunk of their own
// (app-deferred.js): the settings page with the app's own settings, and the
// history of spend on the overview. The page's first paint needs neither.

export { SettingsPage } from './SettingsPage';
export { SpendHistorySection } from './SpendHistory';
