import type { ComponentChildren } from 'preact';
import { useEffect, useId, useLayoutEffect, useRef } from 'preact/hooks';
import { X } from 'lucide-preact';
import { IconButton } from './IconButton';
import { t } from '../i18n';

interface ModalProps {
  title: string;
  /**
   * Asked to close by the close button, a press on the backdrop or Escape.
   * The dialog decides: it may ignore the request while it works.
   */
  onRequestClose: () => void;
  /** A wider frame, for lists and texts. */
  wide?: boolean;
  children?: ComponentChildren;
}

/** What Tab can reach inside an element, in order. */
const TABBABLE =
  'a[href], button:not(:disabled), input:not(:disabled), select:not(:disabled), textarea:not(:disabled), [tabindex]:not([tabindex="-1"])';

function tabbables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(TABBABLE)].filter(
    (element) => element.tabIndex >= 0 && element.getClientRects().length > 0,
  );
}

/** Whether focus can be put on `element` now: still on the page and not disabled. */
function focusable(element: HTMLElement | null): element is HTMLElement {
  return (
    element !== null &&
    element.isConnected &&
    !(element as HTMLButtonElement).disabled &&
    element.getClientRects().length > 0
  );
}

/** How long a disabled opener is waited for before focus stays where it went. */
const OPENER_WAIT_MS = 30_000;

/**
 * Gives focus back to the control that opened a dialog. One that has gone (a
 * menu's item) hands it to the page's heading; one disabled while the work it
 * started ends (a write, an uninstall) hands it to the heading until it is
 * enabled again, unless the user has moved on by then.
 */
function returnFocus(opener: HTMLElement | null): void {
  if (focusable(opener) && opener !== document.body) {
    opener.focus();
    return;
  }
  const heading = document.querySelector<HTMLElement>('main h1') ?? document.querySelector('main');
  if (!heading) return;
  if (!heading.hasAttribute('tabindex')) heading.setAttribute('tabindex', '-1');
  heading.focus({ preventScroll: true });
  if (opener === null || opener === document.body || !opener.isConnected) return;
  const watch = new MutationObserver(() => {
    if (document.activeElement !== heading || !opener.isConnected) {
      stop();
    } else if (focusable(opener)) {
      opener.focus();
      stop();
    }
  });
  const timer = setTimeout(() => stop(), OPENER_WAIT_MS);
  const stop = () => {
    watch.disconnect();
    clearTimeout(timer);
  };
  watch.observe(opener, { attributes: true, attributeFilter: ['disabled'] });
}

/**
 * The shared dialog frame: dimmed backdrop, header with title and close
 * button, body. The keyboard stays inside while it is open: Tab and Shift+Tab
 * go round its controls, a control that is disabled while the dialog works
 * hands focus to the dialog and takes it back once enabled again, and on
 * closing focus returns to where it was when the dialog opened.
 */
export function Modal({ title, onRequestClose, wide, children }: ModalProps) {
  const titleId = useId();
  const requestClose = useRef(onRequestClose);
  requestClose.current = onRequestClose;
  const dialog = useRef<HTMLDivElement>(null);
  /** The last control inside that had focus. */
  const lastFocused = useRef<HTMLElement | null>(null);
  /** The control that lost focus by being disabled, to be given it back. */
  const parked = useRef<HTMLElement | null>(null);

  // Keyboard focus moves into the dialog unless its body already placed it,
  // and goes back to the opener when it closes.
  useLayoutEffect(() => {
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const element = dialog.current;
    if (element && !element.contains(document.activeElement)) element.focus();
    return () => returnFocus(opener);
  }, []);

  // A control disabled under focus leaves focus nowhere (on the page's body):
  // the dialog holds it until that control is enabled again. Checked after
  // each render and after each blur (leaving the window keeps the focused
  // element as it is, a disabled control hands focus to the body).
  const rescue = () => {
    const element = dialog.current;
    if (!element?.isConnected) return;
    const active = document.activeElement;
    if (active === null || active === document.body) {
      parked.current = focusable(lastFocused.current) ? null : lastFocused.current;
      element.focus({ preventScroll: true });
    } else if (active === element && parked.current && focusable(parked.current)) {
      parked.current.focus({ preventScroll: true });
      parked.current = null;
    }
  };
  const rescueRef = useRef(rescue);
  rescueRef.current = rescue;
  useEffect(rescue);

  useEffect(() => {
    const element = dialog.current;
    if (!element) return undefined;
    const onFocusIn = (event: FocusEvent) => {
      if (event.target instanceof HTMLElement && event.target !== element) {
        lastFocused.current = event.target;
        parked.current = null;
      }
    };
    const onFocusOut = (event: FocusEvent) => {
      if (event.relatedTarget === null) setTimeout(() => rescueRef.current());
    };
    element.addEventListener('focusin', onFocusIn);
    element.addEventListener('focusout', onFocusOut);
    return () => {
      element.removeEventListener('focusin', onFocusIn);
      element.removeEventListener('focusout', onFocusOut);
    };
  }, []);

  // Listening starts as the dialog is committed, not after the next paint: an
  // Escape pressed as soon as the dialog shows must reach it.
  useLayoutEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') requestClose.current();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, []);

  const trapTab = (event: KeyboardEvent) => {
    const element = dialog.current;
    if (event.key !== 'Tab' || !element) return;
    const controls = tabbables(element);
    const first = controls[0];
    const last = controls[controls.length - 1];
    if (!first || !last) {
      event.preventDefault();
      return;
    }
    const active = document.activeElement;
    if (event.shiftKey && (active === first || active === element)) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && (active === last || !element.contains(active))) {
      event.preventDefault();
      first.focus();
    }
  };

  return (
    <div
      class="modal-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) requestClose.current();
      }}
    >
      <div
        ref={dialog}
        class={wide ? 'modal modal-wide' : 'modal'}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        onKeyDown={trapTab}
      >
        <header class="modal-header">
          <h2 id={titleId} class="modal-title">
            {title}
          </h2>
          <IconButton label={t().common.close} onClick={() => requestClose.current()}>
            <X size={18} />
          </IconButton>
        </header>
        <div class="modal-body">{children}</div>
      </div>
    </div>
  );
}
