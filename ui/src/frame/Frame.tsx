import { Banner } from '../components/Banner';
import { PageHeader } from '../components/PageHeader';
import { t } from '../i18n';
import { OverviewPage } from '../pages/OverviewPage';
import { DeferredView } from '../pages/DeferredView';
import type { AppState, AppStore } from '../store';
import { Sidebar } from './Sidebar';

interface FrameProps {
  store: AppStore;
  state: AppState;
}

/** A page of the deferred views: its header alone until they have arrived. */
function DeferredPage({
  view,
  title,
  ...props
}: FrameProps & { view: 'KeysPage' | 'SettingsPage'; title: string }) {
  return (
    <DeferredView
      view={view}
      placeholder={
        <div class="page">
          <PageHeader title={title} />
        </div>
      }
      {...props}
    />
  );
}

/** The signed-in application: sidebar, banners, the current page and any open dialog. */
export function Frame({ store, state }: FrameProps) {
  return (
    <div class="app-frame">
      <Sidebar page={state.page} user={state.user} onNavigate={(page) => store.setPage(page)} />
      <main class="workspace">
        {state.errorText ? (
          <Banner tone="error" text={state.errorText} onClose={() => store.closeError()} />
        ) : null}
        {state.successText ? (
          <Banner
            tone="success"
            text={state.successText}
            onClose={() => store.closeSuccess()}
            action={
              state.undo
                ? {
                    label: t().banner.undo,
                    disabled: state.busy,
                    onClick: () => void store.configuration.undoConfigure(),
                  }
                : undefined
            }
          />
        ) : null}
        {state.page === 'overview' ? <OverviewPage store={store} state={state} /> : null}
        {state.page === 'keys' ? (
          <DeferredPage view="KeysPage" title={t().keys.title} store={store} state={state} />
        ) : null}
        {state.page === 'settings' ? (
          <DeferredPage
            view="SettingsPage"
            title={t().settings.title}
            store={store}
            state={state}
          />
        ) : null}
      </main>
      {/* A dialog opened before the views' chunk has arrived shows as it arrives. */}
      {state.dialog ? (
        <DeferredView view="Dialogs" placeholder={null} store={store} state={state} />
      ) : null}
    </div>
  );
}
