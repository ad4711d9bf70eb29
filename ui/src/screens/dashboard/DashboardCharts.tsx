import { memo, useLayoutEffect, useMemo, useRef, useState, type CSSProperties } from 'react';
import {
  Bar,
  BarChart,
  CartesianGrid,
  Legend,
  ResponsiveContainer,
  Tooltip,
  XAxis,
  YAxis,
} from 'recharts';
import { formatPct, formatYen } from '../../app/format';
import { CHART_AXIS_TICK, CHART_TOOLTIP_BOX, useChartInk } from '../../app/chartInk';
import { trendBarShape } from './barShape';
import { donutSliceAngles, polarPoint, ringSectorPath } from './donutGeometry';
import { sliceColour, type BreakdownRow, type ChartPoint } from './dashboardFigures';

const LEGEND_STYLE = { fontSize: 12 };
const axisYen = (value: number) => formatYen(value, false);
const tooltipYen = (value: unknown) => formatYen(Number(value));

// recharts sorts legend and tooltip entries by name; they keep the series' own order instead.
const TREND_SERIES_ORDER = ['revenue', 'expense', 'profit'];
const seriesPlace = (item: { dataKey?: unknown }) => TREND_SERIES_ORDER.indexOf(String(item.dataKey));

/**
 * The trend chart's parts other than its points. Made once per ink, so a new set of points reaches
 * recharts as new data alone: the axes, tooltip, legend and series keep their props and recharts
 * does not register them again.
 */
function useTrendParts(ink: string) {
  return useMemo(
    () => [
      <CartesianGrid key="grid" strokeDasharray="3 3" stroke="rgba(130,130,140,0.15)" vertical={false} />,
      <XAxis key="x" dataKey="label" tick={CHART_AXIS_TICK} tickLine={false} axisLine={false} />,
      <YAxis key="y" width={70} tick={CHART_AXIS_TICK} tickLine={false} axisLine={false} tickFormatter={axisYen} />,
      <Tooltip key="tooltip" contentStyle={CHART_TOOLTIP_BOX} formatter={tooltipYen} itemSorter={seriesPlace} />,
      <Legend key="legend" wrapperStyle={LEGEND_STYLE} itemSorter={seriesPlace} />,
      <Bar key="revenue" dataKey="revenue" name="売上" fill={ink} shape={trendBarShape} isAnimationActive={false} />,
      <Bar key="expense" dataKey="expense" name="経費" fill="#f59e0b" shape={trendBarShape} isAnimationActive={false} />,
      <Bar key="profit" dataKey="profit" name="利益" fill="#10b981" shape={trendBarShape} isAnimationActive={false} />,
    ],
    [ink],
  );
}

/** Revenue, expense and profit of each point as grouped bars; drawn again only for other points. */
export const TrendChart = memo(function TrendChart({ points }: { points: ChartPoint[] }) {
  const parts = useTrendParts(useChartInk());
  return (
    <div className="h-72 w-full">
      <ResponsiveContainer width="100%" height="100%">
        <BarChart data={points} barGap={2} maxBarSize={28}>
          {parts}
        </BarChart>
      </ResponsiveContainer>
    </div>
  );
});

const DONUT_INNER = 42;
const DONUT_OUTER = 70;
const DONUT_PADDING = 2;
// The box the library keeps its tooltip in: the chart less a 5 px margin, the tooltip set 10 px
// from the point it belongs to, on the other side when it would leave the box.
const DONUT_MARGIN = 5;
const TOOLTIP_OFFSET = 10;

function tooltipPlace(anchor: number, size: number, boxStart: number, boxSize: number): number {
  const after = anchor + TOOLTIP_OFFSET;
  const place = after + size > boxStart + boxSize ? anchor - size - TOOLTIP_OFFSET : after;
  return size <= boxSize ? Math.max(Math.min(place, boxStart + boxSize - size), boxStart) : Math.max(place, boxStart);
}

const TOOLTIP_WRAPPER: CSSProperties = { position: 'absolute', top: 0, left: 0, pointerEvents: 'none' };
const TOOLTIP_GLIDE = 'transform 400ms ease';
const TOOLTIP_CONTENT: CSSProperties = { margin: 0, padding: 10, whiteSpace: 'nowrap', ...CHART_TOOLTIP_BOX };
const TOOLTIP_LIST: CSSProperties = { padding: 0, margin: 0 };

/**
 * The expenses by category as a donut, drawn as plain paths that keep their elements from one set
 * of rows to the next (the chart library remounts every slice for new figures and draws twice).
 * Hovering a slice shows its category and "amount (share)", the share "-" when the total is not
 * above zero.
 */
export const BreakdownDonut = memo(function BreakdownDonut({ rows, total }: { rows: BreakdownRow[]; total: number }) {
  const ink = useChartInk();
  const angles = useMemo(() => donutSliceAngles(rows.map((row) => row.amount), DONUT_PADDING), [rows]);
  // The tooltip stays in place, hidden, once the pointer leaves, and glides to the next slice.
  const [tooltip, setTooltip] = useState<{ index: number; visible: boolean } | null>(null);
  const chart = useRef<HTMLDivElement>(null);
  const tip = useRef<HTMLDivElement>(null);
  const active = tooltip !== null && tooltip.index < rows.length && tooltip.index < angles.length ? tooltip.index : null;

  useLayoutEffect(() => {
    if (active === null || !chart.current || !tip.current) return;
    const width = chart.current.clientWidth;
    const height = chart.current.clientHeight;
    const slice = angles[active];
    if (!slice) return;
    const { start, end } = slice;
    const anchor = polarPoint(width / 2, height / 2, (DONUT_INNER + DONUT_OUTER) / 2, (start + end) / 2);
    const x = tooltipPlace(anchor.x, tip.current.offsetWidth, DONUT_MARGIN, width - 2 * DONUT_MARGIN);
    const y = tooltipPlace(anchor.y, tip.current.offsetHeight, DONUT_MARGIN, height - 2 * DONUT_MARGIN);
    const placed = tip.current.style.transform !== '';
    tip.current.style.transform = `translate(${x}px, ${y}px)`;
    if (!placed) tip.current.style.transition = TOOLTIP_GLIDE;
  }, [active, angles]);

  return (
    <div ref={chart} className="relative h-48 w-full" onMouseLeave={() => setTooltip((shown) => shown && { ...shown, visible: false })}>
      <svg className="block h-full w-full">
        {/* Centred without measuring: the inner drawing's origin sits in the middle of the outer one. */}
        <svg x="50%" y="50%" overflow="visible">
          {angles.map((slice, index) =>
            slice === null ? null : (
              <path
                key={index}
                className="dashboard-donut-slice"
                fill={sliceColour(index, ink)}
                d={ringSectorPath(0, 0, DONUT_INNER, DONUT_OUTER, slice)}
                onMouseEnter={() => setTooltip({ index, visible: true })}
              />
            ),
          )}
        </svg>
      </svg>
      {active !== null && (
        <div ref={tip} style={TOOLTIP_WRAPPER} className={tooltip?.visible ? 'visible' : 'invisible'}>
          <div style={TOOLTIP_CONTENT} role="status" aria-live="assertive">
            <p style={TOOLTIP_LIST} />
            <ul style={TOOLTIP_LIST}>
              <li style={{ display: 'block', paddingTop: 4, paddingBottom: 4, color: sliceColour(active, ink) }}>
                <span>{rows[active].categoryName}</span>
                <span> : </span>
                <span>{`${formatYen(rows[active].amount)} (${total > 0 ? formatPct(rows[active].pct) : '-'})`}</span>
              </li>
            </ul>
          </div>
        </div>
      )}
    </div>
  );
});
