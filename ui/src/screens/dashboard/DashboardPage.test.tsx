// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { call } from '../../bridge';
import { answerCalls, argsOf } from '../../dialogs/testing';
import { useToastStore } from '../../app/toastStore';
import { DashboardPage } from './DashboardPage';
import { sliceColour, type DashboardFigures } from './dashboardFigures';

vi.mock('../../bridge', () => ({
  call: vi.fn(),
  on: vi.fn(() => () => undefined),
  isBrowser: () => true,
  isDesktopShell: () => false,
}));

function figures(overrides: Partial<DashboardFigures> = {}): DashboardFigures {
  return {
    range: { start: '2024-04-21', end: '2024-05-20' },
    orderCount: 3,
    stats: {
      goodsRevenue: 10000,
      discount: 0,
      shippingIncome: 0,
      totalRevenue: 10000,
      unitsSold: 4,
      cogs: 4000,
      grossProfit: 6000,
      otherExpenses: 7000,
      netProfit: -1000,
      grossMarginPct: 60,
      netMarginPct: -10,
    },
    month: {
      revenue: { value: 10000, diffPct: 25 },
      expenses: { value: 7000, diffPct: null },
      netProfit: { value: -1000, diffPct: -150 },
      margin: { value: -10, diffPct: null },
    },
    chart: [],
    ranking: [],
    breakdown: [],
    breakdownTotal: 0,
    drawRowCount: 2,
    drawSummary: { totalDraw: 5000, totalProfit: 20000, balance: 15000, planGap: 0, planMonthly: 0 },
    ...overrides,
  };
}

beforeEach(() => {
  vi.mocked(call).mockReset();
  useToastStore.setState(useToastStore.getInitialState(), true);
});
afterEach(cleanup);

async function renderWith(
  answer: DashboardFigures,
  handlers: Record<string, (args: Record<string, unknown>) => unknown> = {},
) {
  answerCalls({ 'analytics.dashboard': () => answer, ...handlers });
  render(<DashboardPage />);
  await screen.findByText(`${answer.orderCount}件の注文データに基づくリアルタイム損益`);
}

it('shows the other expenses as the total expenses, worded so, and the month changes', async () => {
  await renderWith(figures());
  const cards = within(screen.getByLabelText('主要指標'));
  expect(cards.getByText('¥7,000')).toBeTruthy();
  expect(cards.getByText('商品原価 ¥4,000 を含まない')).toBeTruthy();
  expect(cards.getByText('利益率 -10.00%')).toBeTruthy();
  const month = within(screen.getByLabelText('今月'));
  expect(month.getByText('前月比 +25.00%')).toBeTruthy();
  expect(month.getByText('前月比 -150.00%')).toBeTruthy();
  expect(month.getAllByText('前月比 —')).toHaveLength(2);
});

it.each([
  [12.3456, '12.346%'],
  [-150, '150%'],
  [0, '0%'],
])('a month change of %s shows on the revenue card as %s', async (diffPct, text) => {
  const base = figures();
  await renderWith(figures({ month: { ...base.month, revenue: { value: 10000, diffPct } } }));
  const cards = within(screen.getByLabelText('主要指標'));
  expect(cards.getByText('総売上').parentElement?.textContent).toContain(`¥10,000${text}`);
});

it.each([
  [{ planMonthly: 0, planGap: 0 }, '月次計画', '未設定'],
  [{ planMonthly: 30000, planGap: 12000 }, '計画との差', '▲¥12,000'],
  [{ planMonthly: 30000, planGap: -800 }, '計画との差', '超過 ¥800'],
])('draw card with plan %o shows %s %s', async (plan, label, value) => {
  await renderWith(figures({ drawSummary: { totalDraw: 5000, totalProfit: 20000, balance: 15000, ...plan } }));
  expect(screen.getByText(label)).toBeTruthy();
  expect(screen.getByText(value)).toBeTruthy();
  expect(screen.getByText('¥15,000').className).toContain('emerald');
});

it('lists six breakdown rows under a donut that colours the ninth slice like the first', async () => {
  const breakdown = Array.from({ length: 9 }, (_, i) => ({
    categoryName: `費目${i + 1}`,
    amount: 900 - i * 10,
    pct: 11.1,
  }));
  await renderWith(figures({ breakdown, breakdownTotal: 7740 }));
  const rows = within(screen.getByRole('list', { name: '経費内訳' })).getAllByRole('listitem');
  expect(rows.map((row) => row.textContent)).toEqual(
    breakdown.slice(0, 6).map((r) => `${r.categoryName}11% · ¥${r.amount}`),
  );
  expect(sliceColour(8)).toBe(sliceColour(0));
  expect(sliceColour(7)).toBe('#f97316');
  const slices = [...document.querySelectorAll('.dashboard-donut-slice')];
  expect(slices).toHaveLength(9);
  expect(slices[8].getAttribute('fill')).toBe(slices[0].getAttribute('fill'));
  expect(slices[7].getAttribute('fill')).toBe('#f97316');
});

it.each([
  ['a share of the total', 7740, '費目3 : ¥880 (11.10%)'],
  ['"-" as share when the total is not above zero', 0, '費目3 : ¥880 (-)'],
])('a slice under the pointer tells its category, amount and %s', async (_, breakdownTotal, text) => {
  const breakdown = Array.from({ length: 9 }, (_, i) => ({
    categoryName: `費目${i + 1}`,
    amount: 900 - i * 10,
    pct: 11.1,
  }));
  await renderWith(figures({ breakdown, breakdownTotal }));
  expect(screen.queryByRole('status')).toBeNull();
  fireEvent.mouseEnter(document.querySelectorAll('.dashboard-donut-slice')[2]);
  expect(screen.getByRole('status').textContent).toBe(text);
  expect(screen.getByRole('status').querySelector('li')?.style.color).toBe('rgb(16, 185, 129)');
});

it('sends the chosen range and measure to the core', async () => {
  await renderWith(figures());
  expect(argsOf('analytics.dashboard')).toEqual([{ range: '30d', metric: 'netProfit' }]);
  fireEvent.click(screen.getByRole('button', { name: '3ヶ月' }));
  fireEvent.click(screen.getByRole('button', { name: '販売数' }));
  await act(async () => undefined);
  expect(argsOf('analytics.dashboard').slice(-1)[0]).toEqual({ range: '3m', metric: 'quantity' });
});

it('runs one export at a time: PDF while the Excel export runs does nothing', async () => {
  let finish: (outcome: unknown) => void = () => undefined;
  await renderWith(figures(), {
    'export.financeWorkbook': () => new Promise((resolve) => (finish = resolve)),
    'export.profitLossPdf': () => ({ saved: true, fileName: 'r.pdf', error: null }),
  });
  const excel = screen.getByRole('button', { name: 'Excel' }) as HTMLButtonElement;
  const pdf = screen.getByRole('button', { name: 'PDF' }) as HTMLButtonElement;
  fireEvent.click(excel);
  await act(async () => undefined);
  expect(pdf.disabled).toBe(true);
  fireEvent.click(pdf);
  expect(argsOf('export.profitLossPdf')).toHaveLength(0);
  expect(argsOf('export.financeWorkbook')).toEqual([{ range: { start: '2024-04-21', end: '2024-05-20' } }]);

  await act(async () => finish({ saved: false, fileName: 'x.xlsx', error: 'disk full' }));
  expect(pdf.disabled).toBe(false);
  expect(useToastStore.getState().toasts.map((t) => [t.type, t.title, t.description])).toEqual([
    ['error', 'ファイルの保存に失敗しました', 'disk full'],
  ]);
});

it('an export command that fails is reported and frees the buttons', async () => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  await renderWith(figures(), {
    'export.profitLossPdf': () => {
      throw new Error('no such command');
    },
  });
  fireEvent.click(screen.getByRole('button', { name: 'PDF' }));
  await act(async () => undefined);
  expect(useToastStore.getState().toasts.map((t) => t.description)).toEqual(['no such command']);
  expect((screen.getByRole('button', { name: 'Excel' }) as HTMLButtonElement).disabled).toBe(false);
});
