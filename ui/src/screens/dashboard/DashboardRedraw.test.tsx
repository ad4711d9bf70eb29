// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { call } from '../../bridge';
import { useDataStore } from '../../app/dataStore';
import { answerCalls, argsOf } from '../../dialogs/testing';
import { DashboardPage } from './DashboardPage';
import type { BreakdownRow, ChartPoint, DashboardFigures } from './dashboardFigures';

vi.mock('../../bridge', () => ({
  call: vi.fn(),
  on: vi.fn(() => () => undefined),
  isBrowser: () => true,
  isDesktopShell: () => false,
}));

// The charts, memoised as the page's own are, counting how often each is drawn.
const drawn = vi.hoisted(() => ({ trend: 0, donut: 0 }));
vi.mock('./DashboardCharts', async () => {
  const { memo: memoise } = await import('react');
  return {
    TrendChart: memoise(function TrendChart({ points }: { points: ChartPoint[] }) {
      drawn.trend += 1;
      return <div data-testid="trend">{points.length}</div>;
    }),
    BreakdownDonut: memoise(function BreakdownDonut({ rows }: { rows: BreakdownRow[] }) {
      drawn.donut += 1;
      return <div data-testid="donut">{rows.length}</div>;
    }),
  };
});

const point = (label: string, revenue: number): ChartPoint => ({ label, revenue, expense: 100, profit: revenue - 100 });

function answer(overrides: Partial<DashboardFigures> = {}): DashboardFigures {
  return {
    range: { start: '2024-04-21', end: '2024-05-20' },
    orderCount: 3,
    stats: {
      goodsRevenue: 3000,
      discount: 0,
      shippingIncome: 0,
      totalRevenue: 3000,
      unitsSold: 3,
      cogs: 900,
      grossProfit: 2100,
      otherExpenses: 200,
      netProfit: 1900,
      grossMarginPct: 70,
      netMarginPct: 63.33,
    },
    month: {
      revenue: { value: 3000, diffPct: null },
      expenses: { value: 200, diffPct: null },
      netProfit: { value: 1900, diffPct: null },
      margin: { value: 63.33, diffPct: null },
    },
    chart: [point('05-19', 1000), point('05-20', 2000)],
    ranking: [
      { productId: 1, name: 'Tee', revenue: 3000, quantity: 3, cogs: 900, netProfit: 1900, netMarginPct: 63.33 },
    ],
    breakdown: [{ categoryName: '送料', amount: 200, pct: 100 }],
    breakdownTotal: 200,
    drawRowCount: 0,
    drawSummary: { totalDraw: 0, totalProfit: 0, balance: 0, planGap: 0, planMonthly: 0 },
    ...overrides,
  };
}

let current = answer();

beforeEach(() => {
  vi.mocked(call).mockReset();
  drawn.trend = 0;
  drawn.donut = 0;
  current = answer();
  useDataStore.setState({ version: 1 });
  answerCalls({ 'analytics.dashboard': () => structuredClone(current) });
});
afterEach(cleanup);

async function newVersion(next: DashboardFigures) {
  current = next;
  await act(async () => useDataStore.setState({ version: useDataStore.getState().version + 1 }));
}

it('asks its figures once per version change, with the same choices', async () => {
  render(<DashboardPage />);
  await screen.findByText('3件の注文データに基づくリアルタイム損益');
  expect(argsOf('analytics.dashboard')).toEqual([{ range: '30d', metric: 'netProfit' }]);

  await newVersion(answer({ orderCount: 4 }));
  await screen.findByText('4件の注文データに基づくリアルタイム損益');
  expect(argsOf('analytics.dashboard')).toEqual([
    { range: '30d', metric: 'netProfit' },
    { range: '30d', metric: 'netProfit' },
  ]);
  // Only the dashboard's figures are asked for: no list, no second command.
  expect(vi.mocked(call).mock.calls.map(([cmd]) => cmd)).toEqual(['analytics.dashboard', 'analytics.dashboard']);
});

it('draws a chart again only when its own figures changed', async () => {
  render(<DashboardPage />);
  await screen.findByText('3件の注文データに基づくリアルタイム損益');
  expect(drawn).toEqual({ trend: 1, donut: 1 });

  // A sale of another day's order: new count and ranking, the same trend points and breakdown.
  await newVersion(answer({ orderCount: 4, ranking: [{ ...current.ranking[0], quantity: 4 }] }));
  await screen.findByText('4件の注文データに基づくリアルタイム損益');
  expect(drawn).toEqual({ trend: 1, donut: 1 });

  // Today's sale changes the last point: the trend is drawn again, the donut is not.
  await newVersion(answer({ orderCount: 5, chart: [point('05-19', 1000), point('05-20', 2500)] }));
  await screen.findByText('5件の注文データに基づくリアルタイム損益');
  expect(drawn).toEqual({ trend: 2, donut: 1 });
  expect(screen.getByTestId('trend').textContent).toBe('2');

  await newVersion(answer({ orderCount: 6, chart: [point('05-19', 1000), point('05-20', 2500)], breakdown: [] }));
  await screen.findByText('6件の注文データに基づくリアルタイム損益');
  expect(drawn).toEqual({ trend: 2, donut: 1 });
  expect(screen.getByText('経費がまだありません')).toBeTruthy();
});
