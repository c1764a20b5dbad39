import { cleanup } from '@testing-library/preact';
import { afterEach } from 'vitest';
import { selectLanguage } from '../../src/i18n';

afterEach(() => {
  cleanup();
  delete window.__VELMAR__;
  window.localStorage.clear();
  // The test files share one module instance (isolate: false): Chinese again.
  selectLanguage('zh');
  document.documentElement.removeAttribute('lang');
  document.documentElement.removeAttribute('data-theme');
});
