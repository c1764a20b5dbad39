import type { AppState, AppStore } from '../store';

/** What the frame gives every page: the store to act through and its current state. */
export interface PageProps {
  store: AppStore;
  state: AppState;
}
