import { cleanup } from '@testing-library/preact';
import { afterEach, beforeAll } from 'vitest';
import { loadTexts, selectLanguage } from '../../src/i18n';
import { loadDeferredViews } from '../../src/pages/DeferredView';

// The views of the page's second chunk are there from the first render on,
// as they are by the time a user reaches them, and so is Chinese, the page's
// default language, as the page loads it before it renders.
beforeAll(async () => {
  await Promise.all([loadDeferredViews(), loadTexts('zh')]);
  selectLanguage('zh');
});

afterEach(() => {
  cleanup();
  delete window.__VELMAR__;
  window.localStorage.clear();
  // The test files share one module instance (isolate: false): Chinese again.
  selectLanguage('zh');
  document.documentElement.removeAttribute('lang');
  document.documentElement.removeAttribute('data-theme');
});
