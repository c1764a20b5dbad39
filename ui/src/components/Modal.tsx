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

/** The shared dialog frame: dimmed backdrop, header with title and close button, body. */
export function Modal({ title, onRequestClose, wide, children }: ModalProps) {
  const titleId = useId();
  const requestClose = useRef(onRequestClose);
  requestClose.current = onRequestClose;
  const dialog = useRef<HTMLDivElement>(null);

  // Keyboard focus moves into the dialog unless its body already placed it.
  useEffect(() => {
    const element = dialog.current;
    if (element && !element.contains(document.activeElement)) element.focus();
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
