import { useEffect, useRef } from 'preact/hooks';
import { Trash2, Unplug } from 'lucide-preact';
import { t } from '../i18n';

interface ToolMenuProps {
  /** The element holding the menu's button and the menu. */
  container: { current: HTMLDivElement | null };
  /** "断开 VELMAR", offered while the tool's file points at the gateway. */
  disconnect?: () => void;
  onUninstall: () => void;
  onClose: () => void;
}

/**
 * A tool's open more menu, over a layer that closes it when pressed. From
 * the keyboard its first item takes focus as it opens, the arrow keys, Home
 * and End move between the items, Escape closes it and Tab leaves it closed;
 * choosing an item or Escape gives focus back to the menu's button.
 */
export function ToolMenu({ container, disconnect, onUninstall, onClose }: ToolMenuProps) {
  const texts = t().overview;
  const close = useRef(onClose);
  close.current = onClose;
  const choose = (action: () => void) => {
    closeMenu(container.current, close.current);
    action();
  };

  useEffect(() => {
    const element = container.current;
    if (!element) return undefined;
    const items = () => [...element.querySelectorAll<HTMLElement>('[role="menuitem"]')];
    items()[0]?.focus();
    const onKey = (event: KeyboardEvent) => {
      const list = items();
      const at = list.indexOf(document.activeElement as HTMLElement);
      const move = (index: number) => {
        event.preventDefault();
        list[(index + list.length) % list.length]?.focus();
      };
      if (event.key === 'Escape') {
        event.preventDefault();
        closeMenu(element, close.current);
      } else if (event.key === 'Tab') {
        close.current();
      } else if (event.key === 'ArrowDown') {
        move(at + 1);
      } else if (event.key === 'ArrowUp') {
        move(at < 0 ? -1 : at - 1);
      } else if (event.key === 'Home') {
        move(0);
      } else if (event.key === 'End') {
        move(-1);
      }
    };
    element.addEventListener('keydown', onKey);
    return () => element.removeEventListener('keydown', onKey);
  }, [container]);

  return (
    <>
      <button
        type="button"
        class="popup-layer"
        aria-label={texts.closeMenu}
        onClick={() => close.current()}
      />
      <div class="popup" role="menu">
        {disconnect ? (
          <button
            type="button"
            role="menuitem"
            class="popup-item"
            onClick={() => choose(disconnect)}
          >
            <Unplug size={15} />
            {texts.disconnect}
          </button>
        ) : null}
        <button
          type="button"
          role="menuitem"
          class="popup-item danger"
          onClick={() => choose(onUninstall)}
        >
          <Trash2 size={15} />
          {texts.uninstall}
        </button>
      </div>
    </>
  );
}

/** Closes the menu and gives focus back to its button, which opened it. */
function closeMenu(container: HTMLElement | null, onClose: () => void): void {
  onClose();
  container?.querySelector<HTMLElement>(':scope > .icon-button')?.focus();
}
