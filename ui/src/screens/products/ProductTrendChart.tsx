import { CartesianGrid, Line, LineChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts';
import { CHART_AXIS_TICK, CHART_TOOLTIP_BOX, useChartInk } from '../../app/chartInk';
import { formatMonthJa, formatYen } from '../../app/format';
import type { TrendPoint } from './productDetail';

/** One product's revenue, profit and expense by month. */
export function ProductTrendChart({ points }: { points: TrendPoint[] }) {
  const ink = useChartInk();
  const data = points.map((point) => ({
    label: formatMonthJa(point.date),
    revenue: point.revenue,
    profit: point.profit,
    expense: point.expense,
  }));
  return (
    <div className="h-64 w-full" data-testid="product-trend-chart">
      <ResponsiveContainer width="100%" height="100%">
        <LineChart data={data}>
          <CartesianGrid strokeDasharray="3 3" stroke="rgba(130,130,140,0.15)" vertical={false} />
          <XAxis dataKey="label" tick={CHART_AXIS_TICK} tickLine={false} axisLine={false} />
          <YAxis
            width={70}
            tick={CHART_AXIS_TICK}
            tickLine={false}
            axisLine={false}
            tickFormatter={(v: number) => formatYen(v, false)}
          />
          <Tooltip contentStyle={CHART_TOOLTIP_BOX} formatter={(value) => formatYen(Number(value))} />
          <Line type="monotone" dataKey="revenue" name="売上" stroke={ink} strokeWidth={2} dot={false} />
          <Line type="monotone" dataKey="profit" name="利益" stroke="#10b981" strokeWidth={2} dot={false} />
          <Line type="monotone" dataKey="expense" name="経費" stroke="#f59e0b" strokeWidth={2} dot={false} />
        </LineChart>
      </ResponsiveContainer>
    </div>
  );
}
