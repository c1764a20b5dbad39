import type { ComponentChildren } from 'preact';

interface IconButtonProps {
  /** Accessible label; also the tooltip (the page's own, see tooltip.ts) unless `tooltip` says otherwise. */
  label: string;
  tooltip?: string;
  onClick?: () => void;
  disabled?: boolean;
  /** For a button that opens a menu: whether the menu is open. */
  expanded?: boolean;
  class?: string;
  children: ComponentChildren;
}

/** A square button holding only an icon. */
export function IconButton(props: IconButtonProps) {
  return (
    <button
      type="button"
      class={`icon-button${props.class ? ` ${props.class}` : ''}`}
      aria-label={props.label}
      data-tooltip={props.tooltip ?? props.label}
      disabled={props.disabled}
      aria-haspopup={props.expanded === undefined ? undefined : 'menu'}
      aria-expanded={props.expanded}
      onClick={props.onClick}
    >
      {props.children}
    </button>
  );
}
