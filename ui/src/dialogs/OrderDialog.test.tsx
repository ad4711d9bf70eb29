// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import type { OrderRow } from '../app/lists';
import { OrderDialog } from './OrderDialog';
import type { OrderFigures } from './orderForm';
import { answerCalls, argsOf, fillDataStore, resetToasts, savedOrder, toasts, writes } from './testing';

vi.mock('../bridge', () => ({
  call: vi.fn(),
  on: vi.fn(() => () => undefined),
  isBrowser: () => true,
  isDesktopShell: () => false,
}));

type Texts = { lines: { quantity: string; unitPrice: string }[] };

// The core's answers, keyed by the number of lines asked about: all three lines, or the one kept.
function figuresFor(args: Record<string, unknown>): OrderFigures {
  const lines = (args as Texts).lines.map(({ quantity, unitPrice }) => {
    const q = quantity === '' ? 0 : Number(quantity);
    const p = unitPrice === '' ? 0 : Number(unitPrice);
    return { quantity: q, unitPrice: p, amount: q * p };
  });
  const goods = lines.reduce((sum, line) => sum + line.amount, 0);
  return { lines, goods, discount: 0, shippingIncome: 0, paymentFee: 0, total: goods };
}

const ORDER: OrderRow = {
  id: 500,
  orderNumber: '#7',
  orderDate: '2024-05-02',
  status: 'pending',
  channel: 'Shopify',
  paymentMethod: 'クレジットカード',
  customerName: '佐藤',
  shippingIncome: 500,
  discount: 0,
  paymentFee: 0,
  memo: 'ギフト',
  createdAt: '',
  updatedAt: '',
  items: [{ id: 1, orderId: 500, productId: 2, variant: 'M', quantity: 2, unitPrice: 900, amount: 1800 }],
  total: 2300,
};

// The orders the core holds, fetched by id.
let held: OrderRow[] = [ORDER];
const getRecord = (args: Record<string, unknown>) => held.find((order) => order.id === args.id) ?? null;

beforeEach(() => {
  fillDataStore();
  resetToasts();
  answerCalls({ 'calc.orderFigures': figuresFor, 'orders.save': savedOrder('#13', 2000), 'store.get': getRecord });
  held = [ORDER];
});
afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

const lines = () => screen.getAllByTestId('order-line');
const inLine = (index: number) => within(lines()[index]);
const changeLine = (index: number, label: string, value: string) =>
  fireEvent.change(inLine(index).getByLabelText(label), { target: { value } });

it('shows the refusal the core answers for a form without a kept line and stays open', async () => {
  answerCalls({
    'calc.orderFigures': figuresFor,
    'orders.save': () => ({ refused: '商品明細を1行以上入力してください' }),
  });
  const onClose = vi.fn();
  render(<OrderDialog open onClose={onClose} />);
  expect(lines()).toHaveLength(1);
  fireEvent.click(screen.getByText('注文を登録'));
  expect((await screen.findByRole('alert')).textContent).toBe('商品明細を1行以上入力してください');
  expect(onClose).not.toHaveBeenCalled();
  expect(toasts()).toEqual([]);
});

it('sends every line as typed; the notification shows the total the core saved', async () => {
  const onClose = vi.fn();
  render(<OrderDialog open onClose={onClose} />);
  fireEvent.click(screen.getByText('明細を追加'));
  fireEvent.click(screen.getByText('明細を追加'));
  changeLine(0, '商品', '1'); // unit price filled: 1,000
  changeLine(0, '数量', '2');
  changeLine(1, '単価', '700'); // no product
  changeLine(2, '商品', '1');
  changeLine(2, '数量', '0');

  expect(await screen.findByText('合計 ¥2,700')).toBeTruthy(); // every line on screen counts here
  fireEvent.click(screen.getByText('注文を登録'));
  await waitFor(() => expect(onClose).toHaveBeenCalled());

  const [sent] = argsOf('orders.save');
  expect(sent).toMatchObject({
    lines: [
      { productId: '1', quantity: '2', unitPrice: '1000' },
      { productId: '', quantity: '1', unitPrice: '700' },
      { productId: '1', quantity: '0', unitPrice: '1000' },
    ],
    status: 'paid',
  });
  expect(sent).not.toHaveProperty('quickSale');
  expect(sent.id).toBeUndefined();
  expect(toasts()).toEqual([{ type: 'success', title: '注文を登録しました', description: '#13 ・ ¥2,000' }]);
});

it('keeps a typed unit price on a line but replaces 0 with the product price', () => {
  render(<OrderDialog open onClose={vi.fn()} />);
  fireEvent.click(screen.getByText('明細を追加'));
  changeLine(0, '単価', '500');
  changeLine(0, '商品', '1');
  changeLine(1, '単価', '0');
  changeLine(1, '商品', '1');
  expect((inLine(0).getByLabelText('単価') as HTMLInputElement).value).toBe('500');
  expect((inLine(1).getByLabelText('単価') as HTMLInputElement).value).toBe('1000');
});

it('removes lines but never the last one', () => {
  render(<OrderDialog open onClose={vi.fn()} />);
  const remove = () => screen.getAllByLabelText('明細を削除') as HTMLButtonElement[];
  expect(remove()[0].disabled).toBe(true);
  fireEvent.click(screen.getByText('明細を追加'));
  changeLine(1, '数量', '5');
  fireEvent.click(remove()[0]);
  expect(lines()).toHaveLength(1);
  expect((inLine(0).getByLabelText('数量') as HTMLInputElement).value).toBe('5');
});

it('edits an order under its own number, replacing its lines', async () => {
  answerCalls({ 'calc.orderFigures': figuresFor, 'orders.save': savedOrder('#7', 3600), 'store.get': getRecord });
  const onClose = vi.fn();
  render(<OrderDialog open onClose={onClose} editingId={500} />);
  expect(await screen.findByText('注文 #7 を編集')).toBeTruthy();
  expect(argsOf('store.get')).toEqual([{ list: 'orders', id: 500 }]);
  // The form is filled from the fetched order.
  await waitFor(() => expect((inLine(0).getByLabelText('数量') as HTMLInputElement).value).toBe('2'));
  expect((screen.getByLabelText('ステータス') as HTMLSelectElement).value).toBe('pending');
  changeLine(0, '数量', '4');
  fireEvent.click(screen.getByText('保存'));
  await waitFor(() => expect(onClose).toHaveBeenCalled());

  expect(argsOf('orders.save')).toEqual([
    expect.objectContaining({
      id: 500,
      status: 'pending',
      customerName: '佐藤',
      memo: 'ギフト',
      lines: [{ productId: '2', quantity: '4', unitPrice: '900' }],
    }),
  ]);
  expect(toasts()).toEqual([{ type: 'success', title: '注文を更新しました', description: '#7' }]);
});

it('refills when another order is handed in, not when the data changes meanwhile', async () => {
  held = [ORDER, { ...ORDER, id: 501, memo: '別の注文' }];
  const { rerender } = render(<OrderDialog open onClose={vi.fn()} editingId={500} />);
  await waitFor(() => expect((screen.getByLabelText('メモ') as HTMLTextAreaElement).value).toBe('ギフト'));
  fireEvent.change(screen.getByLabelText('メモ'), { target: { value: '入力中' } });
  held = [{ ...ORDER, memo: '同期で変更' }, held[1]];
  rerender(<OrderDialog open onClose={vi.fn()} editingId={500} />);
  expect((screen.getByLabelText('メモ') as HTMLTextAreaElement).value).toBe('入力中');
  rerender(<OrderDialog open onClose={vi.fn()} editingId={501} />);
  await waitFor(() => expect((screen.getByLabelText('メモ') as HTMLTextAreaElement).value).toBe('別の注文'));
});

it('never saves an edit before its order has arrived, nor as a new order when it is gone', async () => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  held = [];
  render(<OrderDialog open onClose={vi.fn()} editingId={500} />);
  await waitFor(() => expect(argsOf('store.get')).toHaveLength(1));
  const save = screen.getByText('保存') as HTMLButtonElement;
  expect(save.disabled).toBe(true);
  fireEvent.click(save);
  expect(writes()).toEqual([]);
});

it('shows a failed save in the message line and stays open as it was', async () => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  answerCalls({ 'calc.orderFigures': figuresFor, 'orders.save': () => Promise.reject(new Error('disk I/O error')) });
  const onClose = vi.fn();
  render(<OrderDialog open onClose={onClose} />);
  changeLine(0, '商品', '1');
  fireEvent.click(screen.getByText('注文を登録'));
  expect((await screen.findByRole('alert')).textContent).toBe('注文の保存に失敗しました');
  expect(console.error).toHaveBeenCalledWith('order save failed', expect.any(Error));
  expect(onClose).not.toHaveBeenCalled();
  expect((inLine(0).getByLabelText('商品') as HTMLSelectElement).value).toBe('1');
});
