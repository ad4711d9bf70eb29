import { CHART_TOOLTIP_BOX, useChartInk } from '../../app/chartInk';
import { CartesianGrid, Legend, Line, LineChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts';
import { formatMonthJa, formatYen } from '../../app/format';
import type { DrawBalanceRow } from './drawPlan';

/** Cumulative profit, net draws and plan over the months of the report. */
export function DrawBalanceChart({ rows }: { rows: DrawBalanceRow[] }) {
  const ink = useChartInk();
  const points = rows.map((row) => ({
    label: formatMonthJa(row.month),
    cumProfit: row.cumProfit,
    cumDraw: row.cumDraw,
    // No value while there is no plan, so the plan line is not drawn there.
    cumPlan: row.cumPlan > 0 ? row.cumPlan : null,
  }));
  return (
    <div className="h-64 w-full" data-testid="draw-balance-chart">
      <ResponsiveContainer width="100%" height="100%">
        <LineChart data={points} margin={{ top: 4, right: 8, bottom: 0, left: -8 }}>
          <CartesianGrid strokeDasharray="3 3" stroke="#e4e4e7" vertical={false} />
          <XAxis dataKey="label" tick={{ fontSize: 11 }} tickLine={false} axisLine={false} />
          <YAxis
            width={52}
            tick={{ fontSize: 10 }}
            tickLine={false}
            axisLine={false}
            tickFormatter={(value: number) => `${Math.round(value / 10000)}万`}
          />
          <Tooltip contentStyle={CHART_TOOLTIP_BOX} formatter={(value) => formatYen(Number(value))} />
          <Legend wrapperStyle={{ fontSize: 12 }} />
          <Line type="monotone" dataKey="cumProfit" name="累計利益" stroke={ink} strokeWidth={2} dot={false} />
          <Line type="monotone" dataKey="cumDraw" name="累計ねん出" stroke="#f59e0b" strokeWidth={2} dot={false} />
          <Line
            type="monotone"
            dataKey="cumPlan"
            name="計画累計"
            stroke="#a1a1aa"
            strokeWidth={1}
            strokeDasharray="5 5"
            dot={false}
            connectNulls={false}
          />
        </LineChart>
      </ResponsiveContainer>
    </div>
  );
}
