import { memo, useMemo, useRef, useState, type CSSProperties, type KeyboardEvent, type MouseEvent } from 'react';
import { formatPct, formatYen } from '../../app/format';
import { CHART_AXIS_TICK, useChartInk } from '../../app/chartInk';
import { roundedBarPath } from './barShape';
import { barBaseValue, barBox, groupedBarSlots } from './trendBarLayout';
import { donutSliceAngles, polarPoint, ringSectorPath } from './donutGeometry';
import { sliceColour, type BreakdownRow, type ChartPoint } from './dashboardFigures';
import { ChartTooltip } from './ChartTooltip';
import { bands, shownLabels, valueAxis, valueHeight, type ShownLabel, type ValueAxis } from './trendAxes';
import { textBox } from './textBox';
import { useChartBox } from './useChartBox';

const BAR_GAP = 2;
const MAX_BAR_SIZE = 28;
const BAR_CORNER = 3;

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

// The chart's frame: a 5 px margin (none at the bottom, where the legend band keeps it), the value
// axis's labels in 70 px on the left and the point labels in 30 px under the plot, each label 8 px
// from the plot's edge.
const MARGIN = { top: 5, right: 5, bottom: 0, left: 5 };
const VALUE_AXIS_WIDTH = 70;
const POINT_AXIS_HEIGHT = 30;
const LABEL_DISTANCE = 8;
const LABEL_GAP = 5;
const AXIS_FONT = (fontFamily: string) => `${CHART_AXIS_TICK.fontSize}px ${fontFamily}`;
const GRID_LINE = { stroke: 'rgba(130,130,140,0.15)', strokeDasharray: '3 3', fill: 'none' };
const CURSOR_FILL = '#ccc';
const ARROW_STEPS: Partial<Record<string, number>> = { ArrowRight: 1, ArrowLeft: -1 };

const LEGEND_BAND: CSSProperties = { fontSize: 12, padding: '0 5px 5px' };
const LEGEND_LIST: CSSProperties = { padding: 0, margin: 0, textAlign: 'center' };
const LEGEND_ITEM: CSSProperties = { display: 'inline-block', marginRight: 10, whiteSpace: 'nowrap' };
const LEGEND_ICON: CSSProperties = { display: 'inline-block', verticalAlign: 'middle', marginRight: 4 };

/** The series' legend, in their own order and colours. */
export function TrendLegend() {
  const ink = useChartInk();
  return (
    <div style={LEGEND_BAND}>
      <ul style={LEGEND_LIST}>
        {TREND_SERIES.map((series) => (
          <li key={series.key} className="dashboard-trend-legend-item" style={LEGEND_ITEM}>
            <svg width={14} height={14} viewBox="0 0 32 32" style={LEGEND_ICON} aria-hidden="true">
              <path stroke="none" fill={series.colour(ink)} d="M0,4h32v24h-32z" />
            </svg>
            <span className="dashboard-trend-legend-name" style={{ color: series.colour(ink) }}>
              {series.name}
            </span>
          </li>
        ))}
      </ul>
    </div>
  );
}

/** Where the trend's parts sit for one set of points in a box of one size. */
interface TrendLayout {
  plot: { left: number; top: number; width: number; height: number };
  bandStarts: number[];
  bandSize: number;
  axis: ValueAxis;
  heightOf: (value: number) => number;
  valueLabels: ShownLabel[];
  pointLabels: ShownLabel[];
}

function trendLayout(points: ChartPoint[], width: number, height: number, fontFamily: string): TrendLayout {
  const left = MARGIN.left + VALUE_AXIS_WIDTH;
  const top = MARGIN.top;
  const plot = {
    left,
    top,
    width: width - left - MARGIN.right,
    height: height - top - MARGIN.bottom - POINT_AXIS_HEIGHT,
  };
  const bottom = top + plot.height;
  const axis = valueAxis(points.flatMap((point) => TREND_SERIES.map((series) => point[series.key])));
  const { starts, size } = bands(points.length, left, left + plot.width);
  const heightOf = (value: number) => valueHeight(axis, bottom, top, value);
  const font = AXIS_FONT(fontFamily);
  // Labels may reach over the chart's margins, not past its edges. The value axis runs upwards: its
  // labels are placed on negated heights, from the bottom up.
  const valueLabels = shownLabels(
    axis.ticks.map((value) => -heightOf(value)),
    (i) => textBox(formatYen(axis.ticks[i], false), font).height,
    -height,
    0,
    LABEL_GAP,
  ).map((label) => ({ index: label.index, at: -label.at }));
  const pointLabels = shownLabels(
    starts.map((start) => start + size / 2),
    (i) => textBox(points[i].label, font).width,
    0,
    width,
    LABEL_GAP,
  );
  return { plot, bandStarts: starts, bandSize: size, axis, heightOf, valueLabels, pointLabels };
}

/**
 * The three series' bars, grouped in each point's band. Every bar keeps its element from one set of
 * points to the next: only its outline changes.
 */
const TrendBars = memo(function TrendBars({
  points,
  layout,
  ink,
}: {
  points: ChartPoint[];
  layout: TrendLayout;
  ink: string;
}) {
  const slots = groupedBarSlots(layout.bandSize, TREND_SERIES.length, BAR_GAP, MAX_BAR_SIZE);
  const baseY = layout.heightOf(barBaseValue([layout.axis.low, layout.axis.high]));
  return (
    <>
      {TREND_SERIES.map((series, s) => (
        <g key={series.key} className="dashboard-trend-series">
          {points.map((point, i) => {
            const box = barBox(layout.bandStarts[i], slots[s], layout.heightOf(point[series.key]), baseY);
            const d = box && roundedBarPath(box.x, box.y, box.width, box.height, BAR_CORNER);
            return d ? <path key={i} className="dashboard-trend-bar" fill={series.colour(ink)} d={d} /> : null;
          })}
        </g>
      ))}
    </>
  );
});

/** The grid's lines across the plot at the value ticks. */
const TrendGrid = memo(function TrendGrid({ layout }: { layout: TrendLayout }) {
  const { plot } = layout;
  return (
    <g className="dashboard-trend-grid">
      {layout.axis.ticks.map((value) => {
        const y = layout.heightOf(value);
        return <line key={value} x1={plot.left} y1={y} x2={plot.left + plot.width} y2={y} {...GRID_LINE} />;
      })}
    </g>
  );
});

/** The labels of the value ticks and of the points. */
const TrendLabels = memo(function TrendLabels({ points, layout }: { points: ChartPoint[]; layout: TrendLayout }) {
  const { plot, axis } = layout;
  return (
    <>
      <g className="dashboard-trend-value-labels">
        {layout.valueLabels.map((label) => (
          <text
            key={label.index}
            x={plot.left - LABEL_DISTANCE}
            y={label.at}
            dy="0.355em"
            textAnchor="end"
            {...CHART_AXIS_TICK}
          >
            {formatYen(axis.ticks[label.index], false)}
          </text>
        ))}
      </g>
      <g className="dashboard-trend-point-labels">
        {layout.pointLabels.map((label) => (
          <text
            key={label.index}
            x={label.at}
            y={plot.top + plot.height + LABEL_DISTANCE}
            dy="0.71em"
            textAnchor="middle"
            {...CHART_AXIS_TICK}
          >
            {points[label.index].label}
          </text>
        ))}
      </g>
    </>
  );
});

/** The band the tooltip shows; it stays, hidden, once the pointer leaves or the chart loses focus. */
interface ShownBand {
  index: number;
  y: number;
  visible: boolean;
}

/**
 * The trend's chart at the size it is given: grid, bars and axes drawn as plain SVG. Hovering a band
 * highlights it and shows its figures; the chart takes the keyboard focus, which shows the first
 * band, the arrow keys move to the next or previous one and Enter hides or shows the tooltip.
 */
export function TrendPlot({
  points,
  width,
  height,
  fontFamily,
}: {
  points: ChartPoint[];
  width: number;
  height: number;
  fontFamily: string;
}) {
  const ink = useChartInk();
  const layout = useMemo(() => trendLayout(points, width, height, fontFamily), [points, width, height, fontFamily]);
  const chart = useRef<HTMLDivElement>(null);
  const [band, setBand] = useState<ShownBand | null>(null);
  const { plot } = layout;
  const active = band !== null && band.index < points.length ? band : null;
  // The highlight and the tooltip are placed from the band's centre, as the library places them.
  const activeCentre = active && layout.bandStarts[active.index] + layout.bandSize / 2;
  // Shown by the keyboard, the tooltip stands halfway down the chart.
  const keyboardY = (plot.top + height) / 2;

  const onMouseMove = (event: MouseEvent<HTMLDivElement>) => {
    // The pointer's place in whole pixels, as the library takes it.
    const frame = event.currentTarget.getBoundingClientRect();
    const x = Math.round(event.clientX - frame.left);
    const y = Math.round(event.clientY - frame.top);
    const inside = x >= plot.left && x <= plot.left + plot.width && y >= plot.top && y <= plot.top + plot.height;
    if (!inside) {
      setBand((shown) => shown && { ...shown, visible: false });
      return;
    }
    const index = Math.min(Math.floor((x - plot.left) / layout.bandSize), points.length - 1);
    setBand((shown) =>
      shown?.index === index && shown.y === y && shown.visible ? shown : { index, y, visible: true },
    );
  };

  const onKeyDown = (event: KeyboardEvent<SVGSVGElement>) => {
    const step = ARROW_STEPS[event.key];
    if (step !== undefined) {
      const from = active?.index ?? (step > 0 ? -1 : points.length);
      const index = from + step;
      if (index >= 0 && index < points.length) setBand({ index, y: keyboardY, visible: true });
    } else if (event.key === 'Enter' && active) {
      setBand({ ...active, visible: !active.visible });
    }
  };

  return (
    <div
      ref={chart}
      className="relative"
      style={{ width, height }}
      onMouseMove={onMouseMove}
      onMouseLeave={() => setBand((shown) => shown && { ...shown, visible: false })}
    >
      <svg
        className="block"
        width={width}
        height={height}
        role="application"
        tabIndex={0}
        onFocus={() => setBand((shown) => (shown?.visible ? shown : { index: 0, y: keyboardY, visible: true }))}
        onBlur={() => setBand((shown) => shown && { ...shown, visible: false })}
        onKeyDown={onKeyDown}
      >
        <TrendGrid layout={layout} />
        {active?.visible && activeCentre !== null && (
          <rect
            className="dashboard-trend-cursor"
            x={activeCentre - layout.bandSize / 2}
            y={plot.top + 0.5}
            width={layout.bandSize}
            height={plot.height - 1}
            fill={CURSOR_FILL}
            stroke={CURSOR_FILL}
          />
        )}
        <TrendBars points={points} layout={layout} ink={ink} />
        <TrendLabels points={points} layout={layout} />
      </svg>
      {active && activeCentre !== null && (
        <ChartTooltip
          chart={chart}
          place={() => ({
            anchor: { x: activeCentre, y: active.y },
            box: { x: plot.left, y: plot.top, width: plot.width, height: plot.height },
          })}
          visible={active.visible}
          label={points[active.index].label}
          items={TREND_SERIES.map((series) => ({
            name: series.name,
            value: formatYen(points[active.index][series.key]),
            colour: series.colour(ink),
          }))}
        />
      )}
    </div>
  );
}

/** Revenue, expense and profit of each point as grouped bars; drawn again only for other points. */
export const TrendChart = memo(function TrendChart({ points }: { points: ChartPoint[] }) {
  const frame = useRef<HTMLDivElement>(null);
  const box = useChartBox(frame);
  return (
    <div className="flex h-72 w-full flex-col">
      <div ref={frame} className="min-h-0 flex-1">
        {box && <TrendPlot points={points} width={box.width} height={box.height} fontFamily={box.fontFamily} />}
      </div>
      <TrendLegend />
    </div>
  );
});

const DONUT_INNER = 42;
const DONUT_OUTER = 70;
const DONUT_PADDING = 2;
// The box the library keeps the donut's tooltip in: the chart less a 5 px margin.
const DONUT_MARGIN = 5;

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
  const active = tooltip !== null && tooltip.index < rows.length ? tooltip.index : null;
  const activeSlice = active === null ? null : angles[active];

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
      {active !== null && activeSlice && (
        <ChartTooltip
          chart={chart}
          place={(width, height) => ({
            anchor: polarPoint(
              width / 2,
              height / 2,
              (DONUT_INNER + DONUT_OUTER) / 2,
              (activeSlice.start + activeSlice.end) / 2,
            ),
            box: {
              x: DONUT_MARGIN,
              y: DONUT_MARGIN,
              width: width - 2 * DONUT_MARGIN,
              height: height - 2 * DONUT_MARGIN,
            },
          })}
          visible={tooltip?.visible ?? false}
          items={[
            {
              name: rows[active].categoryName,
              value: `${formatYen(rows[active].amount)} (${total > 0 ? formatPct(rows[active].pct) : '-'})`,
              colour: sliceColour(active, ink),
            },
          ]}
        />
      )}
    </div>
  );
});
