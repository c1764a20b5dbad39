// The views that load after the first paint, a chunk of their own
// (app-deferred.js): the keys and settings pages, the history of spend on the
// overview, every dialog, a tool's more menu and the tooltips. The first
// screen (loading, sign-in, a failed restore, the overview's figures and
// tools) needs none of them; the page asks for the chunk as soon as it has
// painted, so it is there before the user opens any of them.

export { Dialogs } from '../dialogs/Dialogs';
export { KeysPage } from './KeysPage';
export { SettingsPage } from './SettingsPage';
export { SpendHistorySection } from './SpendHistory';
export { installTooltips } from '../tooltip';
export { ToolMenu } from './ToolMenu';
