// The page's one tooltip, for every element with a `data-tooltip`: shown
// after a short rest of the pointer on it or at once when the keyboard
// focuses it, and hidden by any press, key, scroll or the pointer leaving.
// It is drawn by the page itself, not by the system: below an open menu's
// layer and below the modal shade (except for an element inside the dialog),
// so it never covers a menu's item or shows through a dialog. The elements
// carry their own accessible names; the tooltip is only for the eye.

/** How long the pointer rests on an element before its tooltip shows. */
export const TOOLTIP_DELAY_MS = 500;

/** The gap between the element and its tooltip, and the least from the window's edge. */
const GAP = 6;

/** Starts the tooltips on `doc`; returns the function that ends them. */
export function installTooltips(doc: Document): () => void {
  const view = doc.defaultView;
  const tip = doc.createElement('div');
  tip.className = 'tooltip';
  tip.setAttribute('aria-hidden', 'true');
  tip.hidden = true;
  doc.body.appendChild(tip);

  let target: HTMLElement | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const hide = () => {
    clearTimeout(timer);
    timer = undefined;
    target = null;
    tip.hidden = true;
  };

  const place = (element: HTMLElement) => {
    const text = element.getAttribute('data-tooltip') ?? '';
    if (text === '' || !element.isConnected) return hide();
    tip.textContent = text;
    tip.classList.toggle('tooltip-in-dialog', element.closest('.modal') !== null);
    tip.hidden = false;
    const box = element.getBoundingClientRect();
    const own = tip.getBoundingClientRect();
    const width = view?.innerWidth ?? 0;
    const height = view?.innerHeight ?? 0;
    let top = box.bottom + GAP;
    if (top + own.height > height - GAP) top = Math.max(GAP, box.top - GAP - own.height);
    const centred = box.left + box.width / 2 - own.width / 2;
    const left = Math.min(Math.max(GAP, centred), Math.max(GAP, width - own.width - GAP));
    tip.style.top = `${Math.round(top)}px`;
    tip.style.left = `${Math.round(left)}px`;
  };

  const show = (element: HTMLElement, delay: number) => {
    hide();
    target = element;
    if (delay === 0) place(element);
    else timer = setTimeout(() => target === element && place(element), delay);
  };

  const tooltipOf = (node: EventTarget | null): HTMLElement | null =>
    node instanceof Element ? node.closest<HTMLElement>('[data-tooltip]') : null;

  const onOver = (event: Event) => {
    const element = tooltipOf(event.target);
    if (element === target) return;
    if (element) show(element, TOOLTIP_DELAY_MS);
    else hide();
  };
  const onOut = (event: Event) => {
    if (!target) return;
    const next = (event as MouseEvent).relatedTarget;
    if (!(next instanceof Node) || !target.contains(next)) hide();
  };
  const onFocusIn = (event: Event) => {
    const element = tooltipOf(event.target);
    if (element && element === event.target && element.matches(':focus-visible')) show(element, 0);
  };

  const listeners: [string, (event: Event) => void][] = [
    ['pointerover', onOver],
    ['pointerout', onOut],
    ['focusin', onFocusIn],
    ['focusout', hide],
    ['pointerdown', hide],
    ['keydown', hide],
    ['scroll', hide],
    ['wheel', hide],
  ];
  for (const [name, listener] of listeners) doc.addEventListener(name, listener, true);
  view?.addEventListener('blur', hide);
  return () => {
    hide();
    for (const [name, listener] of listeners) doc.removeEventListener(name, listener, true);
    view?.removeEventListener('blur', hide);
    tip.remove();
  };
}
