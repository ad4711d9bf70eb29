// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { QuickSaleDialog } from './QuickSaleDialog';
import type { OrderFigures } from './orderForm';
import { useDataStore } from '../app/dataStore';
import { answerCalls, argsOf, fillDataStore, resetToasts, savedOrder, toasts, writes } from './testing';

vi.mock('../bridge', () => ({
  call: vi.fn(),
  on: vi.fn(() => () => undefined),
  isBrowser: () => true,
  isDesktopShell: () => false,
}));

// The core's answer for the one case these tests type: 3 × 1,000, discount 200, shipping 500, fee 100.
const FIGURES: OrderFigures = {
  lines: [{ quantity: 3, unitPrice: 1000, amount: 3000 }],
  goods: 3000,
  discount: 200,
  shippingIncome: 500,
  paymentFee: 100,
  total: 3300,
};
const ZERO: OrderFigures = {
  lines: [{ quantity: 1, unitPrice: 0, amount: 0 }],
  goods: 0,
  discount: 0,
  shippingIncome: 0,
  paymentFee: 0,
  total: 0,
};

function figuresFor(args: Record<string, unknown>): OrderFigures {
  const [line] = args.lines as { quantity: string; unitPrice: string }[];
  return line.quantity === '3' && line.unitPrice === '1000' ? FIGURES : ZERO;
}

beforeEach(() => {
  fillDataStore();
  resetToasts();
  answerCalls({ 'calc.orderFigures': figuresFor, 'orders.save': savedOrder('#13', 3300) });
});
afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

function renderOpen(onClose = vi.fn()) {
  const view = render(<QuickSaleDialog open onClose={onClose} />);
  return { onClose, view };
}

const change = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

function typeTheSale() {
  change('商品', '1');
  change('数量', '3');
  change('値引 (円)', '200');
  change('送料収入 (円)', '500');
  change('決済手数料 (円)', '100');
}

it('shows the figures the core answers for the boxes as typed', async () => {
  renderOpen();
  typeTheSale();
  expect(await screen.findByText('¥3,300')).toBeTruthy();
  expect(screen.getByText('数量×単価 ¥3,000 − 値引 ¥200 + 送料 ¥500')).toBeTruthy();
  const asked = argsOf('calc.orderFigures');
  expect(asked[asked.length - 1]).toEqual({
    lines: [{ quantity: '3', unitPrice: '1000' }],
    discount: '200',
    shippingIncome: '500',
    paymentFee: '100',
    quickSale: true,
  });
});

it('saves the boxes as typed in one call and reports the number and total the core answers', async () => {
  const { onClose } = renderOpen();
  change('顧客名 (任意)', '  山田 花子 ');
  change('メモ', ' 手渡し ');
  typeTheSale();
  fireEvent.click(screen.getByText('売上を登録'));

  await waitFor(() => expect(onClose).toHaveBeenCalled());
  expect(argsOf('orders.save')).toEqual([
    {
      lines: [{ productId: '1', quantity: '3', unitPrice: '1000' }],
      discount: '200',
      shippingIncome: '500',
      paymentFee: '100',
      quickSale: true,
      orderDate: expect.stringMatching(/^\d{4}-\d{2}-\d{2}$/),
      channel: 'Shopify',
      paymentMethod: 'クレジットカード',
      customerName: '  山田 花子 ',
      memo: ' 手渡し ',
      since: expect.any(Number),
    },
  ]);
  expect(writes()).toEqual(['orders.save']);
  // The store's changes came with the answer: the mirror holds them, with no pull of its own.
  expect(useDataStore.getState().version).toBe(7);
  expect(argsOf('store.snapshot')).toEqual([]);
  expect(toasts()).toEqual([{ type: 'success', title: '売上を登録しました', description: '#13 ・ ¥3,300' }]);
  // Reset for the next sale.
  expect((screen.getByLabelText('数量') as HTMLInputElement).value).toBe('1');
  expect((screen.getByLabelText('商品') as HTMLSelectElement).value).toBe('');
});

it.each([['商品を選択してください'], ['売上金額が0円です。数量と単価を確認してください'], ['日付を入力してください']])(
  'shows the refusal %s the core answers and stays open',
  async (message) => {
    answerCalls({ 'calc.orderFigures': figuresFor, 'orders.save': () => ({ refused: message }) });
    const { onClose } = renderOpen();
    typeTheSale();
    fireEvent.click(screen.getByText('売上を登録'));
    expect((await screen.findByRole('alert')).textContent).toBe(message);
    expect(onClose).not.toHaveBeenCalled();
    expect(toasts()).toEqual([]);
    expect(screen.getByRole('button', { name: '売上を登録' })).toBeTruthy();
    expect((screen.getByLabelText('数量') as HTMLInputElement).value).toBe('3');
  },
);

it('names each product with its price and holds the chosen one in full as hover text', () => {
  renderOpen();
  const choice = screen.getByLabelText('商品') as HTMLSelectElement;
  expect([...choice.options].map((option) => [option.text, option.title])).toEqual([
    ['商品を選択', ''],
    ['Logo Tee（¥1,000）', 'Logo Tee（¥1,000）'],
    ['Cap（¥0）', 'Cap（¥0）'],
  ]);
  expect(choice.title).toBe('');
  change('商品', '1');
  expect(choice.title).toBe('Logo Tee（¥1,000）');
});

it('fills the unit price from the product only while the box is empty or 0', () => {
  renderOpen();
  const unitPrice = screen.getByLabelText('単価 (円)') as HTMLInputElement;
  change('商品', '1');
  expect(unitPrice.value).toBe('1000');
  change('単価 (円)', '500');
  change('商品', '2');
  expect(unitPrice.value).toBe('500');
});

it.each([
  ['数量は整数で入力してください', '数量は整数で入力してください'],
  ['金額が大きすぎます', '金額が大きすぎます'],
  ['日付の形式が正しくありません', '日付の形式が正しくありません'],
  ['商品が見つかりません', '商品が見つかりません'],
  ['UNIQUE constraint failed: orders.order_number', '売上の登録に失敗しました'],
])('shows a refused write (%s) in the message line and stays open', async (failure, shown) => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  answerCalls({ 'calc.orderFigures': figuresFor, 'orders.save': () => Promise.reject(new Error(failure)) });
  const { onClose } = renderOpen();
  typeTheSale();
  fireEvent.click(screen.getByText('売上を登録'));
  expect((await screen.findByRole('alert')).textContent).toBe(shown);
  expect(onClose).not.toHaveBeenCalled();
  expect(toasts()).toEqual([]);
  expect((screen.getByLabelText('数量') as HTMLInputElement).value).toBe('3');
});

it('reopens with the product and price kept and the channel, quantity and amounts reset', async () => {
  const onClose = vi.fn();
  const { view } = renderOpen(onClose);
  typeTheSale();
  change('販売チャネル', screen.getByLabelText<HTMLSelectElement>('販売チャネル').options[1].value);
  fireEvent.keyDown(window, { key: 'Escape' });
  expect(onClose).toHaveBeenCalled();
  expect(writes()).toEqual([]);

  view.rerender(<QuickSaleDialog open={false} onClose={onClose} />);
  view.rerender(<QuickSaleDialog open onClose={onClose} />);
  const value = (label: string) => (screen.getByLabelText(label) as HTMLInputElement).value;
  expect(value('商品')).toBe('1');
  expect(value('単価 (円)')).toBe('1000');
  expect(value('販売チャネル')).toBe('Shopify');
  expect(value('数量')).toBe('1');
  expect(value('値引 (円)')).toBe('0');
  await act(async () => undefined);
});
