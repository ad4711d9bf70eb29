// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { call } from '../bridge';
import { VirtualList } from '../kit';
import { useDataStore } from './dataStore';
import type { ListQuery, OrderRow } from './lists';
import { useListWindow } from './useListWindow';

vi.mock('../bridge', () => ({
  call: vi.fn(),
  on: vi.fn(() => () => undefined),
  isBrowser: () => true,
  isDesktopShell: () => false,
}));

const ROW_HEIGHT = 40;
const VIEW_HEIGHT = 400;

function order(n: number): OrderRow {
  return {
    id: n,
    orderNumber: `#${n}`,
    orderDate: '2024-05-01',
    status: 'paid',
    channel: 'Shopify',
    paymentMethod: '',
    customerName: '',
    shippingIncome: 0,
    discount: 0,
    paymentFee: 0,
    memo: '',
    createdAt: '',
    updatedAt: '',
    items: [],
    total: n * 100,
  };
}

// The core's orders, newest first, answered in windows as the list command answers them.
let held: OrderRow[] = [];
function answerWindows() {
  vi.mocked(call).mockImplementation(async (cmd: string, args: Record<string, unknown> = {}) => {
    if (cmd !== 'store.list') throw new Error(`unexpected command ${cmd}`);
    const { offset, limit, search } = args as { offset: number; limit: number; search?: string };
    const matching = search ? held.filter((row) => row.orderNumber.includes(search)) : held;
    return {
      rows: matching.slice(offset, offset + limit),
      offset,
      total: matching.length,
      totals: { count: matching.length, total: matching.reduce((sum, row) => sum + row.total, 0) },
      version: useDataStore.getState().version,
    };
  });
}

function OrderList({ query = {} }: { query?: ListQuery }) {
  const list = useListWindow('orders', query, 50);
  return (
    <div>
      <p data-testid="count">{list.total ?? '…'}</p>
      <VirtualList
        className="h-[400px]"
        count={list.total ?? 0}
        estimateSize={ROW_HEIGHT}
        onRangeChange={list.showRange}
        renderRow={(index) => {
          const row = list.rowAt(index);
          return <div data-testid="row">{row ? `${row.orderNumber} ${row.total}` : '…'}</div>;
        }}
      />
    </div>
  );
}

/** The list's scrolled box, moved to `top` as a user's scroll would. */
function scrollTo(top: number) {
  const box = document.querySelector('.overflow-y-auto') as HTMLElement;
  Object.defineProperty(box, 'scrollTop', { configurable: true, value: top });
  fireEvent.scroll(box);
}

beforeEach(() => {
  // jsdom lays nothing out: the view and every row get fixed heights.
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(VIEW_HEIGHT);
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(800);
  vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(ROW_HEIGHT);
  useDataStore.setState({ version: 1 });
  held = Array.from({ length: 2000 }, (_, k) => order(2000 - k));
  answerWindows();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const shown = () => screen.getAllByTestId('row').map((row) => row.textContent);
const windowsAsked = () =>
  vi
    .mocked(call)
    .mock.calls.filter(([cmd]) => cmd === 'store.list')
    .map(([, args]) => (args as { offset: number }).offset);

it('draws only the rows near the view and asks only for the windows they lie in', async () => {
  render(<OrderList />);
  await waitFor(() => expect(shown()[0]).toBe('#2000 200000'));
  expect(screen.getByTestId('count').textContent).toBe('2000');
  expect(shown().length).toBeLessThan(40);
  expect(windowsAsked()).toEqual([0]);
});

it('scrolls a list of 2,000 orders to its end and shows the last order', async () => {
  render(<OrderList />);
  await waitFor(() => expect(screen.getByTestId('count').textContent).toBe('2000'));
  act(() => scrollTo(2000 * ROW_HEIGHT - VIEW_HEIGHT));
  await waitFor(() => expect(shown()).toContain('#1 100'));
  expect(shown()[shown().length - 1]).toBe('#1 100');
  // The windows between the first and the last were never asked for.
  expect(windowsAsked()).not.toContain(1000);
  expect(windowsAsked()).toContain(1950);
});

it('shows a write made elsewhere once the data store version rises', async () => {
  render(<OrderList />);
  await waitFor(() => expect(shown()[0]).toBe('#2000 200000'));
  held = [order(2001), ...held];
  act(() => useDataStore.setState({ version: 2 }));
  await waitFor(() => expect(shown()[0]).toBe('#2001 200100'));
  expect(screen.getByTestId('count').textContent).toBe('2001');
});

it('asks again from the first window when the query changes, dropping rows of the old query', async () => {
  const { rerender } = render(<OrderList />);
  await waitFor(() => expect(shown()[0]).toBe('#2000 200000'));
  rerender(<OrderList query={{ search: '#19' }} />);
  await waitFor(() => expect(screen.getByTestId('count').textContent).toBe('111'));
  expect(shown().every((text) => text?.startsWith('#19'))).toBe(true);
  const calls = vi.mocked(call).mock.calls;
  expect(calls[calls.length - 1][1]).toMatchObject({ list: 'orders', search: '#19', offset: 0, limit: 50 });
});

it('drops a late answer to a query that is no longer asked', async () => {
  let release: () => void = () => undefined;
  const slow = new Promise<void>((resolve) => (release = resolve));
  vi.mocked(call).mockImplementationOnce(async () => {
    await slow;
    return { rows: [order(9999)], offset: 0, total: 1, totals: { count: 1 }, version: 1 };
  });
  const { rerender } = render(<OrderList query={{ search: 'old' }} />);
  rerender(<OrderList query={{}} />);
  await waitFor(() => expect(shown()[0]).toBe('#2000 200000'));
  await act(async () => release());
  expect(shown()[0]).toBe('#2000 200000');
  expect(screen.getByTestId('count').textContent).toBe('2000');
});
