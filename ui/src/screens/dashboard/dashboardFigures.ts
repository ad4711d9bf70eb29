// The dashboard's choices and the figures the core answers for them ("analytics.dashboard").

export type DashboardRangeKey = '7d' | '30d' | '3m' | '6m' | '1y' | 'all';
export type RankingMetric = 'netProfit' | 'revenue' | 'quantity' | 'netMarginPct';

export const DASHBOARD_RANGES: readonly { value: DashboardRangeKey; label: string }[] = [
  { value: '7d', label: '7日' },
  { value: '30d', label: '30日' },
  { value: '3m', label: '3ヶ月' },
  { value: '6m', label: '6ヶ月' },
  { value: '1y', label: '1年' },
  { value: 'all', label: '全期間' },
];

export const RANKING_METRICS: readonly { value: RankingMetric; label: string }[] = [
  { value: 'netProfit', label: '利益額' },
  { value: 'revenue', label: '売上' },
  { value: 'quantity', label: '販売数' },
  { value: 'netMarginPct', label: '利益率' },
];

export interface DateRange {
  start: string;
  end: string;
}

export interface ProfitSummary {
  goodsRevenue: number;
  discount: number;
  shippingIncome: number;
  totalRevenue: number;
  unitsSold: number;
  cogs: number;
  grossProfit: number;
  otherExpenses: number;
  netProfit: number;
  grossMarginPct: number;
  netMarginPct: number;
}

export interface MetricDiff {
  value: number;
  diffPct: number | null;
}

export interface MonthComparison {
  revenue: MetricDiff;
  expenses: MetricDiff;
  netProfit: MetricDiff;
  margin: MetricDiff;
}

export interface ChartPoint {
  label: string;
  revenue: number;
  expense: number;
  profit: number;
}

export interface RankedProduct {
  productId: number;
  name: string;
  revenue: number;
  quantity: number;
  cogs: number;
  netProfit: number;
  netMarginPct: number;
}

export interface BreakdownRow {
  categoryName: string;
  amount: number;
  pct: number;
}

export interface DrawSummary {
  totalDraw: number;
  totalProfit: number;
  balance: number;
  planGap: number;
  planMonthly: number;
}

export interface DashboardFigures {
  range: DateRange;
  orderCount: number;
  stats: ProfitSummary;
  month: MonthComparison;
  chart: ChartPoint[];
  ranking: RankedProduct[];
  breakdown: BreakdownRow[];
  breakdownTotal: number;
  drawRowCount: number;
  drawSummary: DrawSummary;
}

/** The donut's colours, given to the slices in turn. */
export const SLICE_COLOURS = ['#18181b', '#f59e0b', '#10b981', '#6366f1', '#ec4899', '#8b5cf6', '#64748b', '#f97316'];

/** A slice's colour; the first of the turn is the theme's chart ink when one is given. */
export function sliceColour(index: number, ink: string = SLICE_COLOURS[0]): string {
  const turn = index % SLICE_COLOURS.length;
  return turn === 0 ? ink : SLICE_COLOURS[turn];
}
