// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { call } from '../../bridge';
import { answerCalls, argsOf, fillDataStore } from '../../dialogs/testing';
import { SalesPage } from './SalesPage';

vi.mock('../../bridge', () => ({
  call: vi.fn(),
  on: vi.fn(() => () => undefined),
  isBrowser: () => true,
  isDesktopShell: () => false,
}));

const MONTH = { start: '2024-05-01', end: '2024-05-31' };
const YEAR = { start: '2024-01-01', end: '2024-12-31' };

beforeEach(() => {
  vi.mocked(call).mockReset();
  fillDataStore();
});
afterEach(cleanup);

/**
 * The core with the period's dates held back until the test lets them go; the list counts one line
 * per day of the dates asked for (10 lines without dates), so a list asked with stale dates shows.
 */
function coreWithHeldPeriods() {
  const pending: { period: string; resolve: (range: unknown) => void }[] = [];
  answerCalls({
    'analytics.resolvePeriod': (args) =>
      new Promise((resolve) => pending.push({ period: String(args.period), resolve })),
    'store.list': (args) => {
      const total = args.from ? Number(String(args.to).slice(8)) - Number(String(args.from).slice(8)) + 1 : 10;
      return {
        rows: [],
        offset: 0,
        total,
        totals: { count: total, revenue: 0, cost: 0, fee: 0, profit: 0 },
        version: 0,
      };
    },
  });
  const answer = async (period: string, range: unknown) => {
    const asked = pending.filter((p) => p.period === period);
    await act(async () => asked.forEach((p) => p.resolve(range)));
  };
  return { answer };
}

const listDates = () => argsOf('store.list').map((args) => [args.from, args.to]);
const choosePeriod = (key: string) =>
  fireEvent.change(screen.getByRole('combobox', { name: '期間' }), { target: { value: key } });

it('asks for the list once per period change, with the dates the core resolved for the new period', async () => {
  const core = coreWithHeldPeriods();
  render(<SalesPage />);
  await core.answer('all', { start: '0000-01-01', end: '9999-12-31' });
  await screen.findByText('10件');
  expect(listDates()).toEqual([[undefined, undefined]]);

  choosePeriod('month');
  await act(async () => undefined);
  // Nothing is asked while the dates of "今月" are unknown: the old dates would give a stale count.
  expect(listDates()).toHaveLength(1);
  await core.answer('month', MONTH);
  expect(listDates()).toEqual([
    [undefined, undefined],
    [MONTH.start, MONTH.end],
  ]);
  expect(screen.getByText('31件')).toBeTruthy();

  choosePeriod('year');
  await act(async () => undefined);
  expect(listDates()).toHaveLength(2);
  await core.answer('year', { ...YEAR, end: '2024-12-12' });
  expect(listDates().slice(2)).toEqual([[YEAR.start, '2024-12-12']]);
  expect(screen.getByText('12件')).toBeTruthy();

  // "全期間" needs no dates: asked at once, without any.
  choosePeriod('all');
  await act(async () => undefined);
  expect(listDates().slice(3)).toEqual([[undefined, undefined]]);
});

it('a search typed while the period is being resolved is asked with the dates in force, then once with the new ones', async () => {
  const core = coreWithHeldPeriods();
  render(<SalesPage />);
  await core.answer('all', { start: '0000-01-01', end: '9999-12-31' });
  choosePeriod('month');
  await core.answer('month', MONTH);
  choosePeriod('lastMonth');
  fireEvent.change(screen.getByRole('textbox', { name: '検索' }), { target: { value: 'tee' } });
  await act(async () => undefined);
  await core.answer('lastMonth', { start: '2024-04-01', end: '2024-04-30' });
  expect(
    argsOf('store.list')
      .slice(2)
      .map((args) => [args.search, args.from, args.to]),
  ).toEqual([
    ['tee', MONTH.start, MONTH.end],
    ['tee', '2024-04-01', '2024-04-30'],
  ]);
});
