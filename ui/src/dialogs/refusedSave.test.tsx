// @vitest-environment jsdom
// A save that the checks refuse never shows the dialog busy, not even for one render; one that
// passes shows busy only after the checks and while it writes. The sale and order dialogs save in
// one call that checks and writes: busy while it runs, ready again when it answers a refusal.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { ReactElement } from 'react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { ExpenseDialog } from './ExpenseDialog';
import { OrderDialog } from './OrderDialog';
import type { OrderFigures } from './orderForm';
import { ProductDialog } from './ProductDialog';
import { QuickSaleDialog } from './QuickSaleDialog';
import { answerCalls, argsOf, CATEGORIES, deferred, fillDataStore, watchButton, writes } from './testing';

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

interface Case {
  name: string;
  dialog: ReactElement;
  fill: () => void;
  save: string;
  /** What the core's check of the input answers; none when the dialog refuses before asking. */
  coreRefusal?: string;
  message: string;
}

const CASES: Case[] = [
  {
    name: 'an expense the rules refuse',
    dialog: <ExpenseDialog open onClose={() => undefined} categories={CATEGORIES} />,
    fill: () => undefined,
    save: '経費を登録',
    coreRefusal: '金額は1以上で入力してください',
    message: '金額は1以上で入力してください',
  },
  {
    name: 'a product the rules refuse',
    dialog: <ProductDialog open onClose={() => undefined} />,
    fill: () => change('商品名', '   '),
    save: '登録',
    coreRefusal: '商品名は必須です',
    message: '商品名は必須です',
  },
];

it.each(CASES)('$name is refused without ever showing busy', async ({ dialog, fill, save, coreRefusal, message }) => {
  const check = deferred<string | null>();
  answerCalls({ 'calc.orderFigures': () => FIGURES, 'forms.checkInput': () => check.promise });
  render(dialog);
  fill();
  const button = screen.getByRole('button', { name: save });
  const seen = watchButton(button);
  fireEvent.click(button);

  if (coreRefusal !== undefined) {
    // While the core checks, the dialog is not busy yet.
    await waitFor(() => expect(argsOf('forms.checkInput')).toHaveLength(1));
    expect(button.textContent).toBe(save);
    check.resolve(coreRefusal);
  }
  expect((await screen.findByRole('alert')).textContent).toBe(message);
  expect(seen()).toEqual({ labels: [save], everDisabled: false });
  expect(writes()).toEqual([]);
  if (coreRefusal === undefined) expect(argsOf('forms.checkInput')).toEqual([]);
});

it('shows busy only once the checks passed, and a second press meanwhile saves nothing twice', async () => {
  const check = deferred<string | null>();
  const write = deferred<number>();
  answerCalls({ 'forms.checkInput': () => check.promise, 'repository.createExpense': () => write.promise });
  render(<ExpenseDialog open onClose={() => undefined} categories={CATEGORIES} />);
  change('金額 (円)', '12000');
  const button = screen.getByRole('button', { name: '経費を登録' });

  fireEvent.click(button);
  await waitFor(() => expect(argsOf('forms.checkInput')).toHaveLength(1));
  fireEvent.click(button); // pressed again while the core checks
  expect(button.textContent).toBe('経費を登録');

  await act(async () => check.resolve(null));
  await waitFor(() => expect(button.textContent).toBe('保存中…'));
  expect((button as HTMLButtonElement).disabled).toBe(true);
  expect(argsOf('forms.checkInput')).toHaveLength(1);

  await act(async () => write.resolve(1));
  await waitFor(() => expect(button.textContent).toBe('経費を登録'));
  expect(argsOf('repository.createExpense')).toHaveLength(1);
});

it.each([
  { name: 'a quick sale', dialog: <QuickSaleDialog open onClose={() => undefined} />, save: '売上を登録', busy: '登録中…' },
  { name: 'an order', dialog: <OrderDialog open onClose={() => undefined} />, save: '注文を登録', busy: '保存中…' },
])('$name refused by its one save call shows the refusal and is ready again', async ({ dialog, save, busy }) => {
  const answer = deferred<{ refused: string }>();
  answerCalls({ 'calc.orderFigures': () => FIGURES, 'orders.save': () => answer.promise });
  render(dialog);
  const button = screen.getByRole('button', { name: save });
  fireEvent.click(button);
  await waitFor(() => expect(button.textContent).toBe(busy));
  fireEvent.click(button); // pressed again while it saves
  await act(async () => answer.resolve({ refused: '日付を入力してください' }));

  expect((await screen.findByRole('alert')).textContent).toBe('日付を入力してください');
  expect(button.textContent).toBe(save);
  expect((button as HTMLButtonElement).disabled).toBe(false);
  expect(writes()).toEqual(['orders.save']);
  expect(argsOf('forms.checkInput')).toEqual([]);
});
