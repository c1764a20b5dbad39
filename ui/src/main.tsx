import { render } from 'preact';
import { App } from './App';
import { benchMark } from './bench';
import { loadDeferredViews } from './pages/DeferredView';
import { AppStore } from './store';
import { localStore, windowColorScheme } from './theme';
import './styles.css';

benchMark('script-started');

const store = new AppStore({
  storage: localStore(),
  root: document.documentElement,
  confirm: (question) => window.confirm(question),
  colorScheme: windowColorScheme(),
});

// Colour the first paint in the stored theme; start-up applies and stores it again.
document.documentElement.setAttribute('data-theme', store.get().theme);

const mount = document.getElementById('app');
if (mount) render(<App store={store} />, mount);

// The views the first screen does not show (the other pages, the dialogs)
// and the tooltips are asked for once it has painted: the frame's callback
// runs before that paint, the task it queues after it. A failure here is left
// to the view that needs the chunk, which asks again and shows why it cannot.
requestAnimationFrame(() =>
  setTimeout(() => {
    loadDeferredViews().then(
      (views) => views.installTooltips(document),
      () => undefined,
    );
  }),
);
