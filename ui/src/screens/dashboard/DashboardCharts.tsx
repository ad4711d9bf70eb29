import { memo } from 'react';
import {
  Bar,
  BarChart,
  CartesianGrid,
  Cell,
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
import { sliceColour, type BreakdownRow, type ChartPoint } from './dashboardFigures';


/** Revenue, expense and profit of each point as grouped bars; drawn again only for other points. */
export const TrendChart = memo(function TrendChart({ points }: { points: ChartPoint[] }) {
  const ink = useChartInk();
  return (
    <div className="h-72 w-full">
      <ResponsiveContainer width="100%" height="100%">
        <BarChart data={points} barGap={2} maxBarSize={28}>
          <CartesianGrid strokeDasharray="3 3" stroke="rgba(130,130,140,0.15)" vertical={false} />
          <XAxis dataKey="label" tick={CHART_AXIS_TICK} tickLine={false} axisLine={false} />
          <YAxis width={70} tick={CHART_AXIS_TICK} tickLine={false} axisLine={false} tickFormatter={(v: number) => formatYen(v, false)} />
          <Tooltip contentStyle={CHART_TOOLTIP_BOX} formatter={(value) => formatYen(Number(value))} />
          <Legend wrapperStyle={{ fontSize: 12 }} />
          <Bar dataKey="revenue" name="売上" fill={ink} radius={[3, 3, 0, 0]} isAnimationActive={false} />
          <Bar dataKey="expense" name="経費" fill="#f59e0b" radius={[3, 3, 0, 0]} isAnimationActive={false} />
          <Bar dataKey="profit" name="利益" fill="#10b981" radius={[3, 3, 0, 0]} isAnimationActive={false} />
        </BarChart>
      </ResponsiveContainer>
    </div>
  );
});

/** The expenses by category as a donut; the share is "-" when the total is not above zero. */
export const BreakdownDonut = memo(function BreakdownDonut({ rows, total }: { rows: BreakdownRow[]; total: number }) {
  const ink = useChartInk();
  const slices = rows.map((row) => ({ name: row.categoryName, value: row.amount, pct: row.pct }));
  return (
    <div className="h-48 w-full">
      <ResponsiveContainer width="100%" height="100%">
        <PieChart>
          <Pie data={slices} dataKey="value" nameKey="name" innerRadius={42} outerRadius={70} paddingAngle={2} stroke="none" isAnimationActive={false}>
            {slices.map((slice, index) => (
              <Cell key={`${slice.name}-${index}`} fill={sliceColour(index, ink)} data-testid="donut-slice" />
            ))}
          </Pie>
          <Tooltip
            contentStyle={CHART_TOOLTIP_BOX}
            formatter={(value, name, item) => [
              `${formatYen(Number(value))} (${total > 0 ? formatPct((item.payload as { pct: number }).pct) : '-'})`,
              name,
            ]}
          />
        </PieChart>
      </ResponsiveContainer>
    </div>
  );
});
