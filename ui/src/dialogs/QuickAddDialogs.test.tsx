// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { useAppStore, type QuickAddKind } from '../app/appStore';
import { QuickAddDialogs } from './QuickAddDialogs';
import { NO_FIGURES } from './orderForm';
import { answerCalls, fillDataStore, writes } from './testing';

vi.mock('../bridge', () => ({
  call: vi.fn(),
  on: vi.fn(() => () => undefined),
  isBrowser: () => true,
  isDesktopShell: () => false,
}));

const TITLES: Record<QuickAddKind, string> = {
  sale: '＋ 売上追加',
  expense: '＋ 経費追加',
  product: '＋ 商品追加',
  order: '＋ 注文を追加',
};

beforeEach(() => {
  fillDataStore();
  useAppStore.setState({ quickAdd: null });
  answerCalls({ 'calc.orderFigures': () => NO_FIGURES });
});
afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

it.each(Object.keys(TITLES) as QuickAddKind[])(
  'opens only the %s dialog and Escape closes it without writing',
  async (kind) => {
    render(<QuickAddDialogs />);
    expect(screen.queryByRole('dialog')).toBeNull();
    act(() => useAppStore.getState().openQuickAdd(kind));
    expect(screen.getAllByRole('dialog')).toHaveLength(1);
    expect(screen.getByRole('dialog', { name: TITLES[kind] })).toBeTruthy();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(useAppStore.getState().quickAdd).toBeNull();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(writes()).toEqual([]);
    await act(async () => undefined);
  },
);

it('opens the order dialog with one empty line after the expense dialog closes', async () => {
  render(<QuickAddDialogs />);
  act(() => useAppStore.getState().openQuickAdd('expense'));
  fireEvent.click(screen.getByText('キャンセル'));
  expect(useAppStore.getState().quickAdd).toBeNull();
  act(() => useAppStore.getState().openQuickAdd('order'));
  const lines = screen.getAllByTestId('order-line');
  expect(lines).toHaveLength(1);
  expect((screen.getByLabelText('数量') as HTMLInputElement).value).toBe('1');
  expect((screen.getByLabelText('単価') as HTMLInputElement).value).toBe('');
  await act(async () => undefined);
});
