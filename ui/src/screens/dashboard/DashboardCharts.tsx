import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties } from 'react';
import {
  Bar,
  BarChart,
  CartesianGrid,
  DefaultLegendContent,
  DefaultZIndexes,
  ResponsiveContainer,
  Tooltip,
  XAxis,
  YAxis,
  ZIndexLayer,
  usePlotArea,
  useXAxisDomain,
  useXAxisScale,
  useYAxisDomain,
  useYAxisScale,
} from 'recharts';
import { formatPct, formatYen } from '../../app/format';
import { CHART_AXIS_TICK, CHART_TOOLTIP_BOX, useChartInk } from '../../app/chartInk';
import { roundedBarPath } from './barShape';
import { barBaseValue, barBox, groupedBarSlots } from './trendBarLayout';
import { donutSliceAngles, polarPoint, ringSectorPath } from './donutGeometry';
import { sliceColour, type BreakdownRow, type ChartPoint } from './dashboardFigures';

const axisYen = (value: number) => formatYen(value, false);
const tooltipYen = (value: unknown) => formatYen(Number(value));

const BAR_GAP = 2;
const MAX_BAR_SIZE = 28;
const BAR_CORNER = 3;
// The grid draws no vertical lines; left to itself it would still place them at the category
// labels, measuring each label's text in the page once more to do so.
const NO_VERTICAL_LINES = () => [];

interface TrendSeries {
  key: 'revenue' | 'expense' | 'profit';
  name: string;
  colour: (ink: string) => string;
}

const TREND_SERIES: readonly TrendSeries[] = [
  { key: 'revenue', name: '売上', colour: (ink) => ink },
  { key: 'expense', name: '経費', colour: () => '#f59e0b' },
  { key: 'profit', name: '利益', colour: () => '#10b981' },
];

// recharts sorts tooltip entries by name; they keep the series' own order instead.
const seriesPlace = (item: { dataKey?: unknown }) => TREND_SERIES.findIndex((series) => series.key === item.dataKey);

// The chart takes in new points only after it has drawn with them once, so for one pass its scales
// still belong to the points before. A hidden axis over a number given to each set of points tells
// which set the scales were made from; the bars draw that set, never one set on another's scales.
const POINT_SET_AXIS = 'pointSet';
const pointSets = new WeakMap<ChartPoint, number>();
let lastPointSet = 0;
const pointSetOf = (point: ChartPoint) => pointSets.get(point) ?? 0;

/** Gives a new set of points its number; a set already numbered keeps its own. */
function numberPointSet(points: ChartPoint[]): void {
  if (points.length === 0 || pointSets.has(points[0])) return;
  lastPointSet += 1;
  for (const point of points) pointSets.set(point, lastPointSet);
}

// The chart keeps no room for a legend: the legend is drawn beneath the chart's box, where the
// library puts its own (the chart's 5 px bottom margin below it). A legend inside the chart is
// measured once the chart has drawn, and the chart is then laid out and drawn a second time.
const CHART_MARGIN = { top: 5, right: 5, bottom: 0, left: 5 };
const LEGEND_BAND: CSSProperties = { fontSize: 12, padding: '0 5px 5px' };

/** The series' legend, in their own order and colours. */
export function TrendLegend() {
  const ink = useChartInk();
  const payload = TREND_SERIES.map((series) => ({
    value: series.name,
    dataKey: series.key,
    type: 'rect' as const,
    color: series.colour(ink),
  }));
  return (
    <div style={LEGEND_BAND}>
      <DefaultLegendContent payload={payload} />
    </div>
  );
}

/**
 * The trend chart's parts other than its points. Made once per ink, so a new set of points reaches
 * the chart as new data alone: the axes, tooltip and series keep their props and the chart does not
 * register them again. The series are declared hidden, so that the chart draws none of their bars
 * (it would mount every bar anew for each new set of points); the value axis and the tooltip count
 * them.
 */
function useTrendParts(ink: string) {
  return useMemo(
    () => [
      <CartesianGrid
        key="grid"
        strokeDasharray="3 3"
        stroke="rgba(130,130,140,0.15)"
        vertical={false}
        verticalCoordinatesGenerator={NO_VERTICAL_LINES}
      />,
      <XAxis key="x" dataKey="label" tick={CHART_AXIS_TICK} tickLine={false} axisLine={false} />,
      <XAxis key="set" xAxisId={POINT_SET_AXIS} dataKey={pointSetOf} allowDuplicatedCategory={false} hide />,
      <YAxis
        key="y"
        width={70}
        tick={CHART_AXIS_TICK}
        tickLine={false}
        axisLine={false}
        tickFormatter={axisYen}
        includeHidden
      />,
      <Tooltip
        key="tooltip"
        contentStyle={CHART_TOOLTIP_BOX}
        formatter={tooltipYen}
        itemSorter={seriesPlace}
        includeHidden
      />,
      ...TREND_SERIES.map((series) => (
        <Bar key={series.key} dataKey={series.key} name={series.name} fill={series.colour(ink)} hide />
      )),
    ],
    [ink],
  );
}

/**
 * The three series' bars, grouped in each point's band, drawn from the chart's own scales. Every bar
 * keeps its element from one set of points to the next: only its outline changes.
 */
function TrendBars({ points, previous, ink }: { points: ChartPoint[]; previous: ChartPoint[]; ink: string }) {
  const plot = usePlotArea();
  const xScale = useXAxisScale();
  const xDomain = useXAxisDomain();
  const yScale = useYAxisScale();
  const yDomain = useYAxisDomain();
  const scaledSet = useXAxisDomain(POINT_SET_AXIS)?.[0];
  const scaled = [points, previous].find((set) => set.length > 0 && pointSetOf(set[0]) === scaledSet);
  if (!plot || !xScale || !xDomain || !yScale || !yDomain || !scaled) return null;
  // The category axis spans the plot without padding: one equal band per point, in the points'
  // order (its domain holds the labels, or the indexes when labels repeat).
  const bandSize = plot.width / scaled.length;
  const slots = groupedBarSlots(bandSize, TREND_SERIES.length, BAR_GAP, MAX_BAR_SIZE);
  const baseY = yScale(barBaseValue(yDomain as number[]));
  return (
    <ZIndexLayer zIndex={DefaultZIndexes.bar}>
      {TREND_SERIES.map((series, s) => (
        <g key={series.key} className="dashboard-trend-series">
          {scaled.map((point, i) => {
            const bandStart = xScale(xDomain[i]);
            const valueY = yScale(point[series.key]);
            if (bandStart === undefined || valueY === undefined || baseY === undefined) return null;
            const box = barBox(bandStart, slots[s], valueY, baseY);
            const d = box && roundedBarPath(box.x, box.y, box.width, box.height, BAR_CORNER);
            return d ? <path key={i} className="dashboard-trend-bar" fill={series.colour(ink)} d={d} /> : null;
          })}
        </g>
      ))}
    </ZIndexLayer>
  );
}

/**
 * The trend's chart at the size it is given, or at its container's when inside a `ResponsiveContainer`;
 * its legend is drawn beneath it.
 */
export function TrendPlot({ points, width, height }: { points: ChartPoint[]; width?: number; height?: number }) {
  const ink = useChartInk();
  const parts = useTrendParts(ink);
  numberPointSet(points);
  const previous = useRef<ChartPoint[]>([]);
  useEffect(() => {
    previous.current = points;
  }, [points]);
  return (
    <BarChart
      data={points}
      width={width}
      height={height}
      margin={CHART_MARGIN}
      barGap={BAR_GAP}
      maxBarSize={MAX_BAR_SIZE}
    >
      {parts}
      <TrendBars points={points} previous={previous.current} ink={ink} />
    </BarChart>
  );
}

/** Revenue, expense and profit of each point as grouped bars; drawn again only for other points. */
export const TrendChart = memo(function TrendChart({ points }: { points: ChartPoint[] }) {
  return (
    <div className="flex h-72 w-full flex-col">
      <div className="min-h-0 flex-1">
        <ResponsiveContainer width="100%" height="100%">
          <TrendPlot points={points} />
        </ResponsiveContainer>
      </div>
      <TrendLegend />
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
  const angles = useMemo(
    () =>
      donutSliceAngles(
        rows.map((row) => row.amount),
        DONUT_PADDING,
      ),
    [rows],
  );
  // The tooltip stays in place, hidden, once the pointer leaves, and glides to the next slice.
  const [tooltip, setTooltip] = useState<{ index: number; visible: boolean } | null>(null);
  const chart = useRef<HTMLDivElement>(null);
  const tip = useRef<HTMLDivElement>(null);
  const active =
    tooltip !== null && tooltip.index < rows.length && tooltip.index < angles.length ? tooltip.index : null;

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
    <div
      ref={chart}
      className="relative h-48 w-full"
      onMouseLeave={() => setTooltip((shown) => shown && { ...shown, visible: false })}
    >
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
