import { ArrowRight, FileSpreadsheet, FileText, Plus, TrendingUp } from 'lucide-react';
import { memo, useState, type ReactNode } from 'react';
import { useAppStore } from '../../app/appStore';
import { useChartInk } from '../../app/chartInk';
import { formatDateJa, formatPct, formatSignedPct, formatYen } from '../../app/format';
import { AppLayout } from '../../app/layout/AppLayout';
import { PageHeader } from '../../app/layout/PageHeader';
import { useCoreQuery } from '../../app/useCoreQuery';
import { useUnchanged } from '../../app/useUnchanged';
import {
  BreakableFigure,
  Button,
  Card,
  CardContent,
  CardHeader,
  CardTitle,
  EmptyState,
  PillToggle,
  SegmentedControl,
  StatCard,
  type StatChange,
} from '../../kit';
import { mergeClassNames } from '../../kit/mergeClassNames';
import { runExport } from '../../reports/exportActions';
import { BreakdownDonut, TrendChart } from './DashboardCharts';
import {
  DASHBOARD_RANGES,
  RANKING_METRICS,
  sliceColour,
  type DashboardFigures,
  type DashboardRangeKey,
  type DateRange,
  type DrawSummary,
  type MetricDiff,
  type MonthComparison,
  type ProfitSummary,
  type RankingMetric,
} from './dashboardFigures';

type ExportKind = 'excel' | 'pdf';

const EMPTY_FIGURES: DashboardFigures = {
  range: { start: '', end: '' },
  orderCount: 0,
  stats: {
    goodsRevenue: 0,
    discount: 0,
    shippingIncome: 0,
    totalRevenue: 0,
    unitsSold: 0,
    cogs: 0,
    grossProfit: 0,
    otherExpenses: 0,
    netProfit: 0,
    grossMarginPct: 0,
    netMarginPct: 0,
  },
  month: {
    revenue: { value: 0, diffPct: null },
    expenses: { value: 0, diffPct: null },
    netProfit: { value: 0, diffPct: null },
    margin: { value: 0, diffPct: null },
  },
  chart: [],
  ranking: [],
  breakdown: [],
  breakdownTotal: 0,
  drawRowCount: 0,
  drawSummary: { totalDraw: 0, totalProfit: 0, balance: 0, planGap: 0, planMonthly: 0 },
};

const signColour = (value: number) =>
  value >= 0 ? 'text-emerald-600 dark:text-emerald-400' : 'text-red-600 dark:text-red-400';

function periodText(range: DateRange): string {
  return range.start === '0000-01-01' ? '全期間' : `${formatDateJa(range.start)} 〜 ${formatDateJa(range.end)}`;
}

function SmallFigure({
  label,
  value,
  className,
  children,
}: {
  label: string;
  value: string;
  className?: string;
  children?: ReactNode;
}) {
  return (
    <div className="min-w-0">
      <div className="text-[11px] font-semibold uppercase tracking-widest text-zinc-500 dark:text-zinc-400">
        {label}
      </div>
      <div className={mergeClassNames('mt-1 break-words text-xl font-semibold tabular-nums', className)}>
        <BreakableFigure value={value} />
      </div>
      {children}
    </div>
  );
}

function MonthCard({
  label,
  value,
  diffPct,
  className,
}: {
  label: string;
  value: string;
  diffPct: number | null;
  className?: string;
}) {
  return (
    <Card className="p-4">
      <SmallFigure label={label} value={value} className={className}>
        <div className="mt-1 text-[11px] text-zinc-500 dark:text-zinc-400">
          前月比 {diffPct === null ? '—' : formatSignedPct(diffPct)}
        </div>
      </SmallFigure>
    </Card>
  );
}

// The page's sections redraw only when their own figures change: a range or measure change, or a
// new answer that leaves a section's figures as they were, skips the rest of the page.

const DashboardHeader = memo(function DashboardHeader({ orderCount, range }: { orderCount: number; range: DateRange }) {
  const requestPage = useAppStore((s) => s.requestPage);
  const openQuickAdd = useAppStore((s) => s.openQuickAdd);
  const [exporting, setExporting] = useState<ExportKind | null>(null);

  const runRangeExport = async (kind: ExportKind) => {
    if (exporting !== null || !range.start) return;
    setExporting(kind);
    try {
      await runExport(kind, kind === 'excel' ? 'export.financeWorkbook' : 'export.profitLossPdf', { range });
    } finally {
      setExporting(null);
    }
  };

  return (
    <PageHeader
      title="ダッシュボード"
      description={`${orderCount}件の注文データに基づくリアルタイム損益`}
      actions={
        <>
          <Button variant="outline" disabled={exporting !== null} onClick={() => void runRangeExport('excel')}>
            <FileSpreadsheet aria-hidden="true" /> Excel
          </Button>
          <Button variant="outline" disabled={exporting !== null} onClick={() => void runRangeExport('pdf')}>
            <FileText aria-hidden="true" /> PDF
          </Button>
          <Button variant="outline" onClick={() => openQuickAdd('sale')}>
            <Plus aria-hidden="true" /> 売上追加
          </Button>
          <Button onClick={() => requestPage('orders')}>注文を見る</Button>
        </>
      }
    />
  );
});

/** A month's change on a key figure card: its size in yen digits, with "%". */
function cardChange({ diffPct }: MetricDiff): StatChange | null {
  return diffPct === null ? null : { pct: diffPct, text: `${formatYen(Math.abs(diffPct), false)}%` };
}

const KeyFigures = memo(function KeyFigures({ stats, month }: { stats: ProfitSummary; month: MonthComparison }) {
  return (
    <section className="grid grid-cols-4 gap-4" aria-label="主要指標">
      <StatCard
        label="総売上"
        value={formatYen(stats.totalRevenue)}
        sub="商品売上 - 値引 + 送料収入"
        change={cardChange(month.revenue)}
      />
      <StatCard
        label="総経費"
        value={formatYen(stats.otherExpenses)}
        sub={`商品原価 ${formatYen(stats.cogs)} を含まない`}
        change={cardChange(month.expenses)}
      />
      <StatCard
        label="粗利益"
        value={formatYen(stats.grossProfit)}
        sub={`利益率 ${formatPct(stats.grossMarginPct)}`}
        tone={stats.grossProfit >= 0 ? 'emerald' : 'red'}
      />
      <StatCard
        label="純利益"
        value={formatYen(stats.netProfit)}
        sub={`利益率 ${formatPct(stats.netMarginPct)}`}
        change={cardChange(month.netProfit)}
        tone={stats.netProfit >= 0 ? 'emerald' : 'red'}
      />
    </section>
  );
});

const ThisMonth = memo(function ThisMonth({ month }: { month: MonthComparison }) {
  return (
    <section className="grid grid-cols-4 gap-4" aria-label="今月">
      <MonthCard label="今月売上" value={formatYen(month.revenue.value)} diffPct={month.revenue.diffPct} />
      <MonthCard label="今月経費" value={formatYen(month.expenses.value)} diffPct={month.expenses.diffPct} />
      <MonthCard
        label="今月利益"
        value={formatYen(month.netProfit.value)}
        diffPct={month.netProfit.diffPct}
        className={signColour(month.netProfit.value)}
      />
      <MonthCard
        label="今月利益率"
        value={formatPct(month.margin.value)}
        diffPct={month.margin.diffPct}
        className={signColour(month.margin.value)}
      />
    </section>
  );
});

const DrawCard = memo(function DrawCard({ rowCount, summary }: { rowCount: number; summary: DrawSummary }) {
  const requestPage = useAppStore((s) => s.requestPage);
  return (
    <Card>
      <CardHeader className="flex-row items-center justify-between">
        <CardTitle>ねん出（事業主報酬）</CardTitle>
        <Button variant="ghost" size="sm" onClick={() => requestPage('draws')}>
          ねん出管理へ <ArrowRight aria-hidden="true" />
        </Button>
      </CardHeader>
      <CardContent>
        {rowCount === 0 ? (
          <p className="text-sm text-zinc-500 dark:text-zinc-400">
            ねん出の記録はありません。利益から自分の報酬を取り出した時に記録すると、予実の管理ができます。
          </p>
        ) : (
          <div className="grid grid-cols-4 gap-4">
            <SmallFigure label="年度累計利益" value={formatYen(summary.totalProfit)} />
            <SmallFigure label="累計ねん出" value={formatYen(summary.totalDraw)} />
            <SmallFigure
              label="ねん出の余裕"
              value={formatYen(summary.balance)}
              className={signColour(summary.balance)}
            />
            {summary.planMonthly > 0 ? (
              <SmallFigure
                label="計画との差"
                value={summary.planGap >= 0 ? `▲${formatYen(summary.planGap)}` : `超過 ${formatYen(-summary.planGap)}`}
              />
            ) : (
              <SmallFigure label="月次計画" value="未設定" className="text-zinc-500 dark:text-zinc-400" />
            )}
          </div>
        )}
      </CardContent>
    </Card>
  );
});

const TrendCard = memo(function TrendCard({
  rangeKey,
  onRange,
  points,
}: {
  rangeKey: DashboardRangeKey;
  onRange: (key: DashboardRangeKey) => void;
  points: DashboardFigures['chart'];
}) {
  const openQuickAdd = useAppStore((s) => s.openQuickAdd);
  return (
    <Card>
      <CardHeader className="flex-row flex-wrap items-center justify-between gap-2">
        <CardTitle>売上推移</CardTitle>
        <PillToggle value={rangeKey} onChange={onRange} options={DASHBOARD_RANGES} />
      </CardHeader>
      <CardContent>
        {points.length === 0 ? (
          <EmptyState
            title="期間内のデータがありません"
            description="売上や経費を登録すると、ここに推移グラフが表示されます。"
            action={
              <Button size="sm" onClick={() => openQuickAdd('sale')}>
                <Plus aria-hidden="true" /> 売上を追加
              </Button>
            }
          />
        ) : (
          <TrendChart points={points} />
        )}
      </CardContent>
    </Card>
  );
});

const RankingCard = memo(function RankingCard({
  ranking,
  metric,
  onMetric,
}: {
  ranking: DashboardFigures['ranking'];
  metric: RankingMetric;
  onMetric: (m: RankingMetric) => void;
}) {
  const openProduct = useAppStore((s) => s.openProduct);
  return (
    <Card className="min-w-0 col-span-2">
      <CardHeader className="flex-row flex-wrap items-center justify-between gap-2">
        <CardTitle>商品別利益ランキング</CardTitle>
        <SegmentedControl value={metric} onValueChange={onMetric} items={RANKING_METRICS} />
      </CardHeader>
      <CardContent>
        {ranking.length === 0 ? (
          <EmptyState
            title="まだデータがありません"
            description="商品と売上を登録すると、利益ランキングが表示されます。"
          />
        ) : (
          <ol className="space-y-1" aria-label="商品別利益ランキング">
            {ranking.map((row, index) => (
              <li key={row.productId}>
                <button
                  type="button"
                  onClick={() => openProduct(row.productId)}
                  className="flex w-full items-center gap-3 rounded-xl px-2 py-2 text-left hover:bg-zinc-50 dark:hover:bg-zinc-800/60"
                >
                  <span className="w-5 shrink-0 text-center text-sm font-bold tabular-nums text-zinc-300 dark:text-zinc-600">
                    {index + 1}
                  </span>
                  <span className="min-w-0 flex-1">
                    <span className="block truncate text-sm font-medium">{row.name}</span>
                    <span className="block truncate text-[11px] text-zinc-500 dark:text-zinc-400">
                      {formatYen(row.revenue)} 売上 ・ {formatYen(row.cogs)} 原価 ・ {row.quantity}個
                    </span>
                  </span>
                  <span className="shrink-0 text-right">
                    <span
                      className={mergeClassNames('block text-sm font-semibold tabular-nums', signColour(row.netProfit))}
                    >
                      {formatYen(row.netProfit)}
                    </span>
                    <span className="block text-[11px] text-zinc-500 dark:text-zinc-400">
                      利益率 {formatPct(row.netMarginPct)}
                    </span>
                  </span>
                </button>
              </li>
            ))}
          </ol>
        )}
      </CardContent>
    </Card>
  );
});

const BreakdownCard = memo(function BreakdownCard({
  rows,
  total,
}: {
  rows: DashboardFigures['breakdown'];
  total: number;
}) {
  const ink = useChartInk();
  return (
    <Card className="min-w-0">
      <CardHeader>
        <CardTitle>経費内訳</CardTitle>
      </CardHeader>
      <CardContent>
        {rows.length === 0 ? (
          <EmptyState title="経費がまだありません" description="経費を登録すると内訳が表示されます。" />
        ) : (
          <>
            <BreakdownDonut rows={rows} total={total} />
            <ul className="mt-3 space-y-1.5" aria-label="経費内訳">
              {rows.slice(0, 6).map((row, index) => (
                <li key={`${row.categoryName}-${index}`} className="flex items-center justify-between gap-2 text-xs">
                  <span className="flex min-w-0 items-center gap-2">
                    <span
                      className="h-2 w-2 shrink-0 rounded-full"
                      style={{ backgroundColor: sliceColour(index, ink) }}
                    />
                    <span className="truncate">{row.categoryName}</span>
                  </span>
                  <span className="shrink-0 tabular-nums text-zinc-500 dark:text-zinc-400">
                    {formatPct(row.pct, 0)} · {formatYen(row.amount)}
                  </span>
                </li>
              ))}
            </ul>
          </>
        )}
      </CardContent>
    </Card>
  );
});

const FLOW_TILES: readonly {
  label: string;
  pick: (s: ProfitSummary) => number;
  stripe: (s: ProfitSummary) => string;
}[] = [
  { label: '売上', pick: (s) => s.totalRevenue, stripe: () => 'bg-zinc-900 dark:bg-white' },
  { label: '商品原価', pick: (s) => s.cogs, stripe: () => 'bg-zinc-400' },
  { label: '粗利益', pick: (s) => s.grossProfit, stripe: () => 'bg-emerald-500' },
  { label: 'その他経費', pick: (s) => s.otherExpenses, stripe: () => 'bg-orange-500' },
  { label: '純利益', pick: (s) => s.netProfit, stripe: (s) => (s.netProfit >= 0 ? 'bg-emerald-600' : 'bg-red-500') },
];

const FlowCard = memo(function FlowCard({ stats, range }: { stats: ProfitSummary; range: DateRange }) {
  const requestPage = useAppStore((s) => s.requestPage);
  return (
    <Card>
      <CardHeader className="flex-row items-center justify-between">
        <CardTitle>利益の流れ（期間: {periodText(range)}）</CardTitle>
        <Button variant="ghost" size="sm" onClick={() => requestPage('reports')}>
          レポートを生成 <TrendingUp aria-hidden="true" />
        </Button>
      </CardHeader>
      <CardContent>
        <div className="grid grid-cols-6 gap-3">
          {FLOW_TILES.map((tile) => (
            <div key={tile.label} className="min-w-0 rounded-xl bg-zinc-50 p-3 dark:bg-zinc-800/50">
              <div className={mergeClassNames('h-1 w-6 rounded-full', tile.stripe(stats))} />
              <div className="mt-2 text-[11px] text-zinc-500 dark:text-zinc-400">{tile.label}</div>
              <div className="break-words text-sm font-semibold tabular-nums">
                <BreakableFigure value={formatYen(tile.pick(stats))} />
              </div>
            </div>
          ))}
        </div>
      </CardContent>
    </Card>
  );
});

/** The figures of a chart range, this month, the draws and the trends; asked once per change. */
function DashboardContent() {
  const [rangeKey, setRangeKey] = useState<DashboardRangeKey>('30d');
  const [metric, setMetric] = useState<RankingMetric>('netProfit');
  const figures =
    useCoreQuery<DashboardFigures>('analytics.dashboard', { range: rangeKey, metric }).data ?? EMPTY_FIGURES;
  // Parts of a new answer equal to the last keep their identity, so their sections skip drawing.
  const range = useUnchanged(figures.range);
  const stats = useUnchanged(figures.stats);
  const month = useUnchanged(figures.month);
  const drawSummary = useUnchanged(figures.drawSummary);
  const chart = useUnchanged(figures.chart);
  const ranking = useUnchanged(figures.ranking);
  const breakdown = useUnchanged(figures.breakdown);

  return (
    <>
      <DashboardHeader orderCount={figures.orderCount} range={range} />
      <div className="space-y-6">
        <KeyFigures stats={stats} month={month} />
        <ThisMonth month={month} />
        <DrawCard rowCount={figures.drawRowCount} summary={drawSummary} />
        <TrendCard rangeKey={rangeKey} onRange={setRangeKey} points={chart} />
        <div className="grid grid-cols-3 gap-6">
          <RankingCard ranking={ranking} metric={metric} onMetric={setMetric} />
          <BreakdownCard rows={breakdown} total={figures.breakdownTotal} />
        </div>
        <FlowCard stats={stats} range={range} />
      </div>
    </>
  );
}

/** The page "dashboard": the frame stays as it is while the figures change. */
export function DashboardPage() {
  return (
    <AppLayout>
      <DashboardContent />
    </AppLayout>
  );
}
