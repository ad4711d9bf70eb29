// @vitest-environment jsdom
// Every entry dialog saves in one call of the core that checks and writes: busy while it runs, one
// save at a time, and ready again with the refusal in the red line when the core refuses the input.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { BatchDialog } from '../screens/products/BatchDialog';
import { InventoryEntryDialog } from '../screens/inventory/InventoryEntryDialog';
import { ExpenseDialog } from './ExpenseDialog';
import { OrderDialog } from './OrderDialog';
import type { OrderFigures } from './orderForm';
import { ProductDialog } from './ProductDialog';
import { QuickSaleDialog } from './QuickSaleDialog';
import { answerCalls, deferred, fillDataStore, watchButton, writes } from './testing';

vi.mock('../bridge', () => ({
  call: vi.fn(),
  on: vi.fn(() => () => undefined),
  isBrowser: () => true,
  isDesktopShell: () => false,
}));

// The core's figures: every box read as typed, one line of 1 × 1,000.
const FIGURES: OrderFigures = {
  lines: [{ quantity: 1, unitPrice: 1000, amount: 1000 }],
  goods: 1000,
  discount: 0,
  shippingIncome: 0,
  paymentFee: 0,
  total: 1000,
};

beforeEach(() => {
  fillDataStore();
});
afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

const change = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

it.each([
  {
    command: 'orders.save',
    dialog: <QuickSaleDialog open onClose={() => undefined} />,
    save: '売上を登録',
    busy: '登録中…',
  },
  {
    command: 'orders.save',
    dialog: <OrderDialog open onClose={() => undefined} />,
    save: '注文を登録',
    busy: '保存中…',
  },
  {
    command: 'expenses.save',
    dialog: <ExpenseDialog open onClose={() => undefined} categories={[]} />,
    save: '経費を登録',
    busy: '保存中…',
  },
  { command: 'products.save', dialog: <ProductDialog open onClose={() => undefined} />, save: '登録', busy: '保存中…' },
  {
    command: 'batches.save',
    dialog: <BatchDialog open onClose={() => undefined} productId={1} editing={null} />,
    save: '保存',
    busy: '保存中…',
  },
])('$command refused by its one call shows the refusal and is ready again', async ({ command, dialog, save, busy }) => {
  const answer = deferred<{ refused: string }>();
  answerCalls({
    'calc.orderFigures': () => FIGURES,
    'calc.costFigures': () => ({ total: 0, perPiece: 0 }),
    [command]: () => answer.promise,
  });
  render(dialog);
  const button = screen.getByRole('button', { name: save });
  fireEvent.click(button);
  await waitFor(() => expect(button.textContent).toBe(busy));
  expect((button as HTMLButtonElement).disabled).toBe(true);
  fireEvent.click(button); // pressed again while it saves
  await act(async () => answer.resolve({ refused: 'カテゴリーを選択してください' }));

  expect((await screen.findByRole('alert')).textContent).toBe('カテゴリーを選択してください');
  expect(button.textContent).toBe(save);
  expect((button as HTMLButtonElement).disabled).toBe(false);
  expect(writes()).toEqual([command]);
});

it('shows the general words for a refusal by a rule without a message', async () => {
  answerCalls({ 'products.save': () => ({ refused: '' }) });
  render(<ProductDialog open onClose={() => undefined} />);
  fireEvent.click(screen.getByRole('button', { name: '登録' }));
  expect((await screen.findByRole('alert')).textContent).toBe('入力内容を確認してください');
});

it('refuses a stock movement by its own checks without asking the core or ever showing busy', async () => {
  answerCalls({});
  render(<InventoryEntryDialog open onClose={() => undefined} presetProductId={1} />);
  change('数量（増加）', '0');
  const button = screen.getByRole('button', { name: '記録する' });
  const seen = watchButton(button);
  fireEvent.click(button);
  expect((await screen.findByRole('alert')).textContent).toBe('数量は1以上で入力してください');
  expect(seen()).toEqual({ labels: ['記録する'], everDisabled: false });
  expect(writes()).toEqual([]);
});
