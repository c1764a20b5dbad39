// The app's benchmark build times the page's paints: its bridge defines
// `velmarBench` (see bench/overview-paint.sh); in every other build it is
// absent and nothing here does anything.

interface BenchHook {
  /** Records that the page has painted `mark`. */
  mark: (mark: string) => void;
  /** Whether the page should refresh once after its first confirmed tool list. */
  refreshOnce?: boolean;
}

declare global {
  interface Window {
    velmarBench?: BenchHook;
  }
}

export function benchMark(mark: string): void {
  window.velmarBench?.mark(mark);
}

/** `benchMark` at the start of the next frame (the one that paints what was just committed). */
export function benchMarkNextFrame(mark: string): void {
  if (window.velmarBench) requestAnimationFrame(() => benchMark(mark));
}

/** Whether the benchmark asks for one refresh now (answers true once). */
export function benchWantsRefresh(): boolean {
  const hook = window.velmarBench;
  if (hook?.refreshOnce !== true) return false;
  hook.refreshOnce = false;
  return true;
}
