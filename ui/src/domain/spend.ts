// The history of spend as the overview shows it: the geometry of its chart
// (a bar per day for the spend, a line on its own scale for the balance, a
// marked gap for a day without a figure), its summary line and its dates.
// A day without a figure is unknown, never zero.

import type { SpendDay } from '../api';
import { locale } from '../i18n';

/** The chart's drawing area, in the units of its view box. */
export const CHART = { width: 640, height: 200, left: 56, right: 64, top: 14, bottom: 26 } as const;

export interface Point {
  x: number;
  y: number;
}

export interface ChartSlot {
  day: SpendDay;
  /** The left edge of the day's slot and its centre. */
  x: number;
  centre: number;
  /** The spend bar; null when the day's spend is unknown. */
  bar: { x: number; y: number; width: number; height: number } | null;
}

export interface SpendChartModel {
  slots: ChartSlot[];
  slotWidth: number;
  /** The top of the spend scale (US$); its bottom is 0. */
  spendTop: number;
  /** The balance line: runs of days in a row with a known balance. */
  balanceRuns: Point[][];
  /** The lowest and the highest known balance and where the line has them. */
  balanceMarks: { value: number; y: number }[];
  /** The days labelled under the chart. */
  ticks: { x: number; day: string }[];
}

const plotTop = CHART.top;
const plotBottom = CHART.height - CHART.bottom;
const plotHeight = plotBottom - plotTop;

/** The smallest 1, 2 or 5 times a power of ten that is at least `value` (1 for nothing). */
export function niceCeiling(value: number): number {
  if (!(value > 0)) return 1;
  const power = 10 ** Math.floor(Math.log10(value));
  for (const step of [1, 2, 5, 10]) {
    if (value <= step * power) return step * power;
  }
  return 10 * power;
}

/** The chart of `days` (oldest first). */
export function spendChartModel(days: SpendDay[]): SpendChartModel {
  const plotWidth = CHART.width - CHART.left - CHART.right;
  const slotWidth = plotWidth / Math.max(days.length, 1);
  const barWidth = Math.max(slotWidth * 0.6, 1);
  const spends = days.flatMap((d) => (d.spend === null ? [] : [d.spend]));
  const spendTop = niceCeiling(Math.max(0, ...spends));
  const balances = days.flatMap((d) => (d.balance === null ? [] : [d.balance]));
  const low = Math.min(...balances);
  const high = Math.max(...balances);
  // The balance gets the plot's height but a margin at either end; a flat
  // balance runs through the middle.
  const balanceY = (value: number) =>
    high === low
      ? plotTop + plotHeight / 2
      : plotBottom - 6 - ((value - low) / (high - low)) * (plotHeight - 12);

  const slots: ChartSlot[] = days.map((day, index) => {
    const x = CHART.left + index * slotWidth;
    const centre = x + slotWidth / 2;
    let bar: ChartSlot['bar'] = null;
    if (day.spend !== null) {
      // A day with no spend keeps a hairline, so that zero differs from unknown.
      const height = Math.max((Math.max(day.spend, 0) / spendTop) * plotHeight, 1);
      bar = { x: centre - barWidth / 2, y: plotBottom - height, width: barWidth, height };
    }
    return { day, x, centre, bar };
  });

  const balanceRuns: Point[][] = [];
  let run: Point[] = [];
  for (const slot of slots) {
    if (slot.day.balance === null) {
      if (run.length > 0) balanceRuns.push(run);
      run = [];
    } else {
      run.push({ x: slot.centre, y: balanceY(slot.day.balance) });
    }
  }
  if (run.length > 0) balanceRuns.push(run);

  const balanceMarks =
    balances.length === 0
      ? []
      : high === low
        ? [{ value: high, y: balanceY(high) }]
        : [
            { value: high, y: balanceY(high) },
            { value: low, y: balanceY(low) },
          ];

  // Today and every seventh day before it.
  const ticks = slots
    .filter((_, index) => (days.length - 1 - index) % 7 === 0)
    .map((slot) => ({ x: slot.centre, day: slot.day.day }));

  return { slots, slotWidth, spendTop, balanceRuns, balanceMarks, ticks };
}

const axisFormats = new Map<string, Intl.NumberFormat>();

/**
 * An amount beside the chart: cents below US$1,000, whole dollars up to
 * US$10,000, then the locale's short form (US$12K), so that it fits.
 */
export function formatAxisUsd(value: number): string {
  const kind = value >= 10000 ? 'compact' : value >= 1000 ? 'whole' : 'cents';
  const key = `${kind} ${locale()}`;
  let format = axisFormats.get(key);
  if (!format) {
    format = new Intl.NumberFormat(locale(), {
      style: 'currency',
      currency: 'USD',
      notation: kind === 'compact' ? 'compact' : 'standard',
      minimumFractionDigits: kind === 'cents' ? 2 : 0,
      maximumFractionDigits: kind === 'cents' ? 2 : kind === 'whole' ? 0 : 1,
    });
    axisFormats.set(key, format);
  }
  return format.format(value);
}

/** The days with a known spend and what they spent together. */
export function spendSummary(days: SpendDay[]): { recorded: number; total: number } {
  const known = days.flatMap((d) => (d.spend === null ? [] : [d.spend]));
  return { recorded: known.length, total: known.reduce((sum, spend) => sum + spend, 0) };
}

/** Whether no day of `days` has any figure. */
export function isEmptyHistory(days: SpendDay[]): boolean {
  return days.every((d) => d.spend === null && d.balance === null && d.requests === null);
}

// A gateway day (YYYY-MM-DD) as a date at midnight UTC, shown in UTC, so
// that no time zone of the machine moves it to another day.
const DAY = /^(\d{4})-(\d{2})-(\d{2})$/;

function dayDate(day: string): Date | null {
  const match = DAY.exec(day);
  if (!match) return null;
  const date = new Date(Date.UTC(Number(match[1]), Number(match[2]) - 1, Number(match[3])));
  return Number.isNaN(date.getTime()) ? null : date;
}

/** A day in the locale's form with its year (2025/3/7, 3/7/2025); other text as it is. */
export function formatDay(day: string): string {
  const date = dayDate(day);
  return date ? date.toLocaleDateString(locale(), { timeZone: 'UTC' }) : day;
}

/** A day as month and day only (3/7), for the chart's axis. */
export function formatShortDay(day: string): string {
  const date = dayDate(day);
  return date
    ? date.toLocaleDateString(locale(), { timeZone: 'UTC', month: 'numeric', day: 'numeric' })
    : day;
}
