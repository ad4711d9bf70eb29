import { memo, useMemo } from 'react';
import {
  Bar,
  BarChart,
  CartesianGrid,
  Legend,
  Pie,
  PieChart,
  ResponsiveContainer,
  Tooltip,
  XAxis,
  YAxis,
} from 'recharts';
import { formatPct, formatYen } from '../../app/format';
import { CHART_AXIS_TICK, CHART_TOOLTIP_BOX, useChartInk } from '../../app/chartInk';
import { trendBarShape } from './barShape';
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

/** The expenses by category as a donut; the share is "-" when the total is not above zero. */
export const BreakdownDonut = memo(function BreakdownDonut({ rows, total }: { rows: BreakdownRow[]; total: number }) {
  const ink = useChartInk();
  // Each slice carries its colour, so the pie needs no element per slice.
  const slices = useMemo(
    () => rows.map((row, index) => ({ name: row.categoryName, value: row.amount, pct: row.pct, fill: sliceColour(index, ink) })),
    [rows, ink],
  );
  const tooltip = useMemo(
    () => (
      <Tooltip
        contentStyle={CHART_TOOLTIP_BOX}
        formatter={(value, name, item) => [
          `${formatYen(Number(value))} (${total > 0 ? formatPct((item.payload as { pct: number }).pct) : '-'})`,
          name,
        ]}
      />
    ),
    [total],
  );
  return (
    <div className="h-48 w-full">
      <ResponsiveContainer width="100%" height="100%">
        <PieChart>
          <Pie data={slices} dataKey="value" nameKey="name" innerRadius={42} outerRadius={70} paddingAngle={2} stroke="none" isAnimationActive={false} />
          {tooltip}
        </PieChart>
      </ResponsiveContainer>
    </div>
  );
});
