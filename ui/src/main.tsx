import { render } from 'preact';
import { App } from './App';
import { benchMark } from './bench';
import { firstLanguage, loadTexts, selectLanguage } from './i18n';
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

// The first calls go out at once; the first render waits for the texts of
// the language it most likely shows (Chinese when they cannot be had), asked
// for meanwhile. The store makes the language the native side answers with
// current once its texts are there.
void store.start();
const language = firstLanguage(store.get().languageChoice, navigator.language);
const texts = loadTexts(language).then(
  () => language,
  () => loadTexts('zh').then(() => 'zh' as const),
);
const mount = document.getElementById('app');
void texts.then(
  (loadedLanguage) => {
    if (!store.get().languageSettled) selectLanguage(loadedLanguage);
    if (mount) render(<App store={store} />, mount);
    // The views the first screen does not show (the other pages, the
    // dialogs) and the tooltips are asked for once it has painted: the
    // frame's callback runs before that paint, the task it queues after it. A
    // failure here is left to the view that needs the chunk, which asks again
    // and shows why it cannot.
    requestAnimationFrame(() =>
      setTimeout(() => {
        loadDeferredViews().then(
          (views) => views.installTooltips(document),
          () => undefined,
        );
      }),
    );
  },
  () => undefined,
);
