import { cleanup } from '@testing-library/preact';
import { afterEach } from 'vitest';

afterEach(() => {
  cleanup();
  delete window.__VELMAR__;
  window.localStorage.clear();
  document.documentElement.removeAttribute('data-theme');
});
