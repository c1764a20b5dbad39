import { useState } from 'preact/hooks';
import { errorText } from '../bridge';

export interface AsyncAction<Name extends string> {
  /** The action now running, or null. A dialog is locked while one runs. */
  running: Name | null;
  /** The last failure's text; empty again when the next action starts. */
  error: string;
  /**
   * Runs `action` as `name`: marks it running and clears the error first, keeps
   * a failure's text, and marks nothing running again however it ends.
   */
  run: (name: Name, action: () => Promise<unknown>) => Promise<void>;
  clearError: () => void;
}

/**
 * The busy and error state of a dialog's calls, one call at a time: the
 * dialog shows which one works (a spinner), locks its controls while any
 * does, and shows the failure of the last one in its error line.
 */
export function useAsyncAction<Name extends string>(): AsyncAction<Name> {
  const [running, setRunning] = useState<Name | null>(null);
  const [error, setError] = useState('');
  const run = async (name: Name, action: () => Promise<unknown>) => {
    setRunning(name);
    setError('');
    try {
      await action();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setRunning(null);
    }
  };
  return { running, error, run, clearError: () => setError('') };
}
