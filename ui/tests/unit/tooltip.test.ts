import { afterEach, describe, expect, it, vi } from 'vitest';
import { installTooltips, TOOLTIP_DELAY_MS } from '../../src/tooltip';

function button(tooltip: string, inDialog = false): HTMLButtonElement {
  const element = document.createElement('button');
  element.setAttribute('data-tooltip', tooltip);
  if (inDialog) {
    const dialog = document.createElement('div');
    dialog.className = 'modal';
    dialog.appendChild(element);
    document.body.appendChild(dialog);
  } else {
    document.body.appendChild(element);
  }
  return element;
}

const tip = () => document.querySelector('.tooltip') as HTMLElement;
const over = (element: Element, related: Element | null = null) =>
  element.dispatchEvent(new MouseEvent('pointerover', { bubbles: true, relatedTarget: related }));
const out = (element: Element, related: Element | null) =>
  element.dispatchEvent(new MouseEvent('pointerout', { bubbles: true, relatedTarget: related }));

describe('tooltips', () => {
  let stop = () => {};
  afterEach(() => {
    stop();
    vi.useRealTimers();
  });

  it('shows after the pointer rests, hidden to screen readers, and goes when it leaves', () => {
    vi.useFakeTimers();
    stop = installTooltips(document);
    const refresh = button('刷新');
    over(refresh);
    expect(tip().hidden).toBe(true);
    vi.advanceTimersByTime(TOOLTIP_DELAY_MS);
    expect(tip().hidden).toBe(false);
    expect(tip().textContent).toBe('刷新');
    expect(tip().getAttribute('aria-hidden')).toBe('true');
    out(refresh, document.body);
    expect(tip().hidden).toBe(true);
  });

  it.each([['pointerdown'], ['keydown'], ['scroll']])('a %s hides it', (name) => {
    vi.useFakeTimers();
    stop = installTooltips(document);
    const more = button('更多');
    over(more);
    vi.advanceTimersByTime(TOOLTIP_DELAY_MS);
    expect(tip().hidden).toBe(false);
    more.dispatchEvent(new Event(name, { bubbles: true }));
    expect(tip().hidden).toBe(true);
  });

  it.each([
    ['a press before the delay (a menu or a dialog it opens stays clear)', 'press'],
    ['an element gone before the delay', 'gone'],
  ])('%s: nothing shows', (_case, what) => {
    vi.useFakeTimers();
    stop = installTooltips(document);
    const more = button('更多');
    over(more);
    if (what === 'press') more.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    else more.remove();
    vi.advanceTimersByTime(TOOLTIP_DELAY_MS * 2);
    expect(tip().hidden).toBe(true);
  });

  it("inside a dialog it is marked to draw above the dialog's shade", () => {
    vi.useFakeTimers();
    stop = installTooltips(document);
    const inside = button('显示或隐藏密钥', true);
    over(inside);
    vi.advanceTimersByTime(TOOLTIP_DELAY_MS);
    expect(tip().classList.contains('tooltip-in-dialog')).toBe(true);
    const outside = button('刷新');
    over(outside);
    vi.advanceTimersByTime(TOOLTIP_DELAY_MS);
    expect(tip().classList.contains('tooltip-in-dialog')).toBe(false);
  });

  it('stopping removes it', () => {
    installTooltips(document)();
    expect(tip()).toBeNull();
  });
});
