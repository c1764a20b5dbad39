import { useEffect } from 'preact/hooks';
import { Frame } from './frame/Frame';
import { LoadingScreen } from './screens/LoadingScreen';
import { RecoverErrorScreen } from './screens/RecoverErrorScreen';
import { SignInScreen } from './screens/SignInScreen';
import { useAppState, type AppStore } from './store';

export function App({ store }: { store: AppStore }) {
  const state = useAppState(store);
  useEffect(() => {
    void store.start();
  }, [store]);
  // What the native side tells between the calls: the page to show, new figures.
  useEffect(() => store.glance.follow(), [store]);
  // "跟随系统": the desktop's light or dark preference, as it changes.
  useEffect(() => store.followColorScheme(), [store]);

  switch (state.phase) {
    case 'loading':
      return <LoadingScreen settled={state.languageSettled} />;
    case 'guest':
      return <SignInScreen store={store} theme={state.theme} signIn={state.signIn} />;
    case 'recover-error':
      return <RecoverErrorScreen store={store} errorText={state.errorText} />;
    case 'ready':
      return <Frame store={store} state={state} />;
  }
}
