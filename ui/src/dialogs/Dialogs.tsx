import { accountGroups } from '../domain/account';
import type { AppState, AppStore } from '../store';
import { BackupsDialog } from './BackupsDialog';
import { CreateKeyDialog, CreatedKeyDialog } from './KeyDialogs';
import { ConfigureDialog, LaunchDialog, UninstallDialog } from './ToolDialogs';

interface Props {
  store: AppStore;
  state: AppState;
}

/** The one dialog open over the frame, if any. */
export function Dialogs({ store, state }: Props) {
  const dialog = state.dialog;
  if (!dialog) return null;
  switch (dialog.kind) {
    case 'configure':
      return (
        <ConfigureDialog
          store={store}
          tool={dialog.tool}
          keys={state.keys}
          call={state.dialogCall}
        />
      );
    case 'launch':
      return (
        <LaunchDialog
          store={store}
          tool={dialog.tool}
          directory={dialog.directory}
          call={state.dialogCall}
        />
      );
    case 'uninstall':
      return <UninstallDialog store={store} state={state} tool={dialog.tool} />;
    case 'create-key':
      return (
        <CreateKeyDialog
          store={store}
          groups={accountGroups(state.overview)}
          call={state.dialogCall}
        />
      );
    case 'created-key':
      return <CreatedKeyDialog store={store} secret={dialog.secret} />;
    case 'backups':
      return (
        <BackupsDialog
          store={store}
          busy={state.busy}
          call={state.dialogCall}
          sections={state.backupSections}
        />
      );
  }
}
