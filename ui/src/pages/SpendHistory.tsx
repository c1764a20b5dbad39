import { useId, useMemo } from 'preact/hooks';
import { FileDown, Table2 } from 'lucide-preact';
import { Spinner } from '../dialogs/DialogParts';
import { formatCount, formatUsd } from '../domain/formats';
import {
  CHART,
  formatAxisUsd,
  formatDay,
  formatShortDay,
  isEmptyHistory,
  spendChartModel,
  spendSummary,
} from '../domain/spend';
import { t } from '../i18n';
import type { SpendDay } from '../api';
import { HISTORY_DAYS } from '../store/glance';
import { exportHistory, showSpendTable } from '../store/glanceActions';
import type { PageProps } from './pageProps';

/**
 * The overview's history of spend: a chart of the last days (a bar per day
 * for the spend, the balance as a line on its own scale, a hatched gap for a
 * day without a figure), the same figures as a table, always there for
 * screen readers and shown on request, and the export as CSV.
 */
export function SpendHistorySection({ store, state }: PageProps) {
  const texts = t().spend;
  const days = state.spendHistory;
  return (
    <section class="section spend">
      <div class="section-heading section-heading-ruled">
        <div>
          <h2>{texts.heading(days?.length || HISTORY_DAYS)}</h2>
          <p>{texts.line}</p>
        </div>
        <div class="section-actions">
          <button
            type="button"
            class="button"
            aria-pressed={state.spendTableShown}
            disabled={days === null}
            onClick={() => showSpendTable(store, !state.spendTableShown)}
          >
            <Table2 size={16} />
            {texts.showTable}
          </button>
          <button
            type="button"
            class="button"
            disabled={state.busy}
            onClick={() => void exportHistory(store)}
          >
            {state.exporting ? <Spinner /> : <FileDown size={16} />}
            {texts.export}
          </button>
        </div>
      </div>
      {state.historyError ? (
        <p class="error-line" role="alert">
          {state.historyError}
        </p>
      ) : null}
      {days === null ? (
        state.historyError ? null : (
          <p class="muted">{texts.loading}</p>
        )
      ) : (
        <>
          <SpendSummary days={days} />
          <SpendChart days={days} />
          <SpendTable days={days} shown={state.spendTableShown} />
        </>
      )}
    </section>
  );
}

function SpendSummary({ days }: { days: SpendDay[] }) {
  const texts = t().spend;
  if (isEmptyHistory(days)) return <p class="spend-summary muted">{texts.empty}</p>;
  const { recorded, total } = spendSummary(days);
  return <p class="spend-summary">{texts.summary(recorded, days.length, formatUsd(total))}</p>;
}

const usdOrUnknown = (value: number | null) =>
  value === null ? t().spend.unknown : formatUsd(value);

/** The chart, drawn in the view box's units and scaled to the page's width. */
export function SpendChart({ days }: { days: SpendDay[] }) {
  const texts = t().spend;
  const model = useMemo(() => spendChartModel(days), [days]);
  const hatch = `hatch-${useId()}`;
  const plotBottom = CHART.height - CHART.bottom;
  const plotRight = CHART.width - CHART.right;
  const spendY = (value: number) =>
    plotBottom - (value / model.spendTop) * (plotBottom - CHART.top);
  return (
    <figure class="spend-chart">
      <svg
        viewBox={`0 0 ${CHART.width} ${CHART.height}`}
        role="img"
        aria-label={texts.chart}
        class="chart"
      >
        <defs>
          <pattern
            id={hatch}
            width="6"
            height="6"
            patternUnits="userSpaceOnUse"
            patternTransform="rotate(45)"
          >
            <line x1="0" y1="0" x2="0" y2="6" class="chart-hatch" />
          </pattern>
        </defs>
        {[model.spendTop, model.spendTop / 2, 0].map((value) => (
          <g key={value}>
            <line
              x1={CHART.left}
              x2={plotRight}
              y1={spendY(value)}
              y2={spendY(value)}
              class={value === 0 ? 'chart-baseline' : 'chart-grid'}
            />
            <text x={CHART.left - 6} y={spendY(value) + 4} class="chart-label" text-anchor="end">
              {formatAxisUsd(value)}
            </text>
          </g>
        ))}
        {model.slots.map((slot) => (
          <g key={slot.day.day} class="chart-day" data-day={slot.day.day}>
            <title>
              {texts.dayFigures(
                formatDay(slot.day.day),
                usdOrUnknown(slot.day.spend),
                usdOrUnknown(slot.day.balance),
              )}
            </title>
            {slot.bar ? (
              <rect
                class="chart-bar"
                x={slot.bar.x}
                y={slot.bar.y}
                width={slot.bar.width}
                height={slot.bar.height}
                rx="1.5"
              />
            ) : (
              <rect
                class="chart-unknown"
                x={slot.x + 1}
                y={CHART.top}
                width={Math.max(model.slotWidth - 2, 1)}
                height={plotBottom - CHART.top}
                fill={`url(#${hatch})`}
              />
            )}
            {/* The whole slot answers the pointer with the day's figures. */}
            <rect
              class="chart-hit"
              x={slot.x}
              y={CHART.top}
              width={model.slotWidth}
              height={plotBottom - CHART.top}
            />
          </g>
        ))}
        {model.balanceRuns.map((run) =>
          run.length > 1 ? (
            <polyline
              key={`${run[0]!.x}`}
              class="chart-balance"
              points={run.map((p) => `${p.x},${p.y}`).join(' ')}
            />
          ) : null,
        )}
        {model.balanceRuns.flat().map((p) => (
          <circle key={p.x} class="chart-point" cx={p.x} cy={p.y} r="2.5" />
        ))}
        {model.balanceMarks.map((mark) => (
          <text
            key={mark.value}
            x={plotRight + 6}
            y={mark.y + 4}
            class="chart-label chart-label-balance"
          >
            {formatAxisUsd(mark.value)}
          </text>
        ))}
        {model.ticks.map((tick) => (
          <text
            key={tick.day}
            x={tick.x}
            y={CHART.height - 8}
            class="chart-label"
            text-anchor="middle"
          >
            {formatShortDay(tick.day)}
          </text>
        ))}
      </svg>
      <div class="chart-legend" aria-hidden="true">
        <span>
          <span class="legend-swatch legend-spend" />
          {texts.legendSpend}
        </span>
        <span>
          <span class="legend-swatch legend-balance" />
          {texts.balance}
        </span>
        <span>
          <span class="legend-swatch legend-unknown" />
          {texts.unknown}
        </span>
      </div>
    </figure>
  );
}

/** The figures of the chart as a table, newest day first; hidden from sight unless `shown`. */
export function SpendTable({ days, shown }: { days: SpendDay[]; shown: boolean }) {
  const texts = t().spend;
  return (
    <div class={shown ? 'table-wrap spend-table-wrap' : 'visually-hidden'}>
      <table class="spend-table">
        <caption class="visually-hidden">{texts.heading(days.length)}</caption>
        <thead>
          <tr>
            <th scope="col">{texts.day}</th>
            <th scope="col">{texts.spend}</th>
            <th scope="col">{texts.requests}</th>
            <th scope="col">{texts.balance}</th>
          </tr>
        </thead>
        <tbody>
          {[...days].reverse().map((day) => (
            <tr key={day.day} data-day={day.day}>
              <th scope="row">{formatDay(day.day)}</th>
              <td class={day.spend === null ? 'unknown' : undefined}>{usdOrUnknown(day.spend)}</td>
              <td class={day.requests === null ? 'unknown' : undefined}>
                {day.requests === null ? texts.unknown : formatCount(day.requests)}
              </td>
              <td class={day.balance === null ? 'unknown' : undefined}>
                {usdOrUnknown(day.balance)}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
