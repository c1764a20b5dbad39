import { Modal } from '../components/Modal';
import type { AppState, AppStore } from '../store';

interface Props {
  store: AppStore;
  state: AppState;
}

/**
 * The dialogs that the tool rows open. The configure, launch and uninstall
 * dialogs are frames with their titles for now; the launch dialog shows the
 * proposed working folder.
 */
export function ToolDialogs({ store, state }: Props) {
  const dialog = state.dialog;
  if (!dialog) return null;
  const close = () => store.closeDialog();
  switch (dialog.kind) {
    case 'launch':
      return (
        <Modal title={`启动 ${dialog.tool.name}`} onRequestClose={close}>
          <p class="mono">{dialog.directory}</p>
        </Modal>
      );
    case 'configure':
      return <Modal title={`配置 ${dialog.tool.name}`} onRequestClose={close} />;
    case 'uninstall':
      return (
        <Modal title={`卸载 ${dialog.tool.name}`} onRequestClose={() => !state.busy && close()} />
      );
  }
}
