// The views that load after the first paint, a chunk of their own
// (app-deferred.js): the settings page. The page's first paint does not
// need it.

export { SettingsPage } from './SettingsPage';
