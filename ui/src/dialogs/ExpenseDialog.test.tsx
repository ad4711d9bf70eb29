// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import type { Expense } from '../app/records';
import { ExpenseDialog } from './ExpenseDialog';
import { answerCalls, argsOf, CATEGORIES, fillDataStore, resetToasts, savedEntry, toasts } from './testing';

// The core's own dialog answers here; the browser's chooser in front of it is tested on its own.
vi.mock('../app/fileChooser', () => ({
  withChosenFile: (_accept: string, command: () => Promise<unknown>) => command(),
}));
vi.mock('../bridge', () => ({
  call: vi.fn(),
  on: vi.fn(() => () => undefined),
  isBrowser: () => true,
  isDesktopShell: () => false,
}));

const EXPENSE: Expense = {
  id: 70,
  expenseDate: '2024-04-30',
  amount: 5000,
  categoryId: null,
  payee: 'Meta',
  paymentMethod: '',
  productId: null,
  batchId: 3,
  isCommon: true,
  allocationMethod: 'manual',
  allocationRatios: { '1': 60, '2': 30 },
  receiptPath: '/cfg/receipts/receipt-1.pdf',
  memo: '',
  createdAt: '',
  updatedAt: '',
};

beforeEach(() => {
  fillDataStore();
  resetToasts();
  answerCalls({
    'expenses.save': savedEntry(),
    'store.get': (args) => (args.id === EXPENSE.id ? EXPENSE : null),
  });
});
afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

const change = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const value = (label: string) => (screen.getByLabelText(label) as HTMLInputElement).value;
const sent = () => argsOf('expenses.save').map((args) => args.input as Record<string, unknown>);

it('starts a new expense with the first category, focused on the amount', () => {
  render(<ExpenseDialog open onClose={vi.fn()} categories={CATEGORIES} />);
  expect(value('経費カテゴリー')).toBe('11');
  expect(value('支払方法')).toBe('クレジットカード');
  expect(document.activeElement).toBe(screen.getByLabelText('金額 (円)'));
  expect(screen.getByText('広告費（変動費）')).toBeTruthy();
  expect(screen.getByText('家賃（固定費）')).toBeTruthy();
});

it('takes the first category once the categories come, when it opened before them, and keeps what was typed', async () => {
  const { rerender } = render(<ExpenseDialog open onClose={vi.fn()} categories={[]} />);
  change('金額 (円)', '2500');
  rerender(<ExpenseDialog open onClose={vi.fn()} categories={CATEGORIES} />);
  fireEvent.click(screen.getByText('経費を登録'));
  await waitFor(() => expect(sent()).toEqual([expect.objectContaining({ amount: 2500, categoryId: 11 })]));

  // A category chosen stays when the list comes again.
  change('経費カテゴリー', '12');
  rerender(<ExpenseDialog open onClose={vi.fn()} categories={[...CATEGORIES]} />);
  fireEvent.click(screen.getByText('経費を登録'));
  await waitFor(() => expect(sent()[1]).toEqual(expect.objectContaining({ amount: 2500, categoryId: 12 })));
});

it('has the core check what the boxes hold and shows the rule it refuses them with', async () => {
  answerCalls({ 'expenses.save': () => ({ refused: '金額は1以上で入力してください' }) });
  const onClose = vi.fn();
  render(<ExpenseDialog open onClose={onClose} categories={[]} />);
  fireEvent.click(screen.getByText('経費を登録'));
  expect((await screen.findByRole('alert')).textContent).toBe('金額は1以上で入力してください');
  expect(sent()).toEqual([expect.objectContaining({ amount: 0, categoryId: 0 })]);
  expect(onClose).not.toHaveBeenCalled();
  expect(toasts()).toEqual([]);
});

it('shows the text of a failed write, or its own when the failure has none', async () => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  answerCalls({ 'expenses.save': () => Promise.reject(new Error('カテゴリーが見つかりません')) });
  render(<ExpenseDialog open onClose={vi.fn()} categories={CATEGORIES} />);
  change('金額 (円)', '100');
  fireEvent.click(screen.getByText('経費を登録'));
  expect((await screen.findByRole('alert')).textContent).toBe('カテゴリーが見つかりません');

  answerCalls({ 'expenses.save': () => Promise.reject(new Error('')) });
  fireEvent.click(screen.getByText('経費を登録'));
  await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('経費の保存に失敗しました'));
});

it('saves a common expense with manual ratios read as numbers, a cleared box as 0', async () => {
  const onClose = vi.fn();
  render(<ExpenseDialog open onClose={onClose} categories={CATEGORIES} />);
  change('金額 (円)', '12000');
  change('支払先', '  Shopify  ');
  change('メモ', ' 月額 ');
  fireEvent.click(screen.getByRole('switch', { name: '共通経費' }));
  change('按分方法', 'manual');
  change('Logo Tee', '60');
  change('Cap', '30');
  change('Cap', '');
  change('按分方法', 'revenue'); // the ratios typed stay
  expect(screen.getByText('金額: ¥12,000 ・ 売上金額比率')).toBeTruthy();
  fireEvent.click(screen.getByText('経費を登録'));
  await waitFor(() => expect(onClose).toHaveBeenCalled());

  expect(sent()).toEqual([
    {
      expenseDate: expect.stringMatching(/^\d{4}-\d{2}-\d{2}$/),
      amount: 12000,
      categoryId: 11,
      payee: 'Shopify',
      paymentMethod: 'クレジットカード',
      productId: null,
      batchId: null,
      isCommon: true,
      allocationMethod: 'revenue',
      allocationRatios: { '1': 60, '2': 0 },
      receiptPath: '',
      memo: ' 月額 ',
    },
  ]);
  expect(argsOf('expenses.save')[0]).not.toHaveProperty('id', expect.anything());
  expect(toasts()).toEqual([{ type: 'success', title: '経費を登録しました', description: '¥12,000' }]);
});

it('edits an expense: fills from it, rewrites every field and drops the lot link', async () => {
  const onClose = vi.fn();
  render(<ExpenseDialog open onClose={onClose} editingId={EXPENSE.id} categories={CATEGORIES} />);
  expect(screen.getByText('経費を編集')).toBeTruthy();
  expect(await screen.findByText('receipt-1.pdf')).toBeTruthy();
  expect(argsOf('store.get')).toEqual([{ list: 'expenses', id: EXPENSE.id }]);
  expect(value('支払方法')).toBe('クレジットカード');
  expect(value('Logo Tee')).toBe('60');
  expect(screen.getByText('receipt-1.pdf')).toBeTruthy();
  change('経費カテゴリー', '12');
  fireEvent.click(screen.getByText('保存'));
  await waitFor(() => expect(onClose).toHaveBeenCalled());
  expect(argsOf('expenses.save')).toEqual([
    {
      id: 70,
      since: expect.any(Number),
      input: expect.objectContaining({
        categoryId: 12,
        paymentMethod: 'クレジットカード',
        batchId: null,
        allocationRatios: { '1': 60, '2': 30 },
        receiptPath: '/cfg/receipts/receipt-1.pdf',
      }),
    },
  ]);
  expect(toasts()).toEqual([{ type: 'success', title: '経費を更新しました', description: '¥5,000' }]);
});

it('keeps what is typed when the category list is refreshed, refills for another expense', async () => {
  const { rerender } = render(<ExpenseDialog open onClose={vi.fn()} categories={CATEGORIES} />);
  change('金額 (円)', '800');
  rerender(<ExpenseDialog open onClose={vi.fn()} categories={[...CATEGORIES]} />);
  expect(value('金額 (円)')).toBe('800');
  rerender(<ExpenseDialog open onClose={vi.fn()} categories={CATEGORIES} editingId={EXPENSE.id} />);
  await waitFor(() => expect(value('金額 (円)')).toBe('5000'));
});

it('attaches the receipt the core copied, and reports a failed pick', async () => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  answerCalls({
    'attachments.pick': () => '/mock/appdata/receipts/receipt-1717.JPG',
  });
  render(<ExpenseDialog open onClose={vi.fn()} categories={CATEGORIES} />);
  fireEvent.click(screen.getByText('領収書を添付'));
  expect(await screen.findByText('receipt-1717.JPG')).toBeTruthy();
  expect(argsOf('attachments.pick')).toEqual([{ kind: 'receipt' }]);

  answerCalls({ 'attachments.pick': () => Promise.reject(new Error('unsupported attachment file type: a.txt')) });
  fireEvent.click(screen.getByText('領収書を変更'));
  await waitFor(() =>
    expect(toasts()).toEqual([{ type: 'error', title: '領収書の読み込みに失敗しました', description: undefined }]),
  );
  expect(screen.getByText('receipt-1717.JPG')).toBeTruthy();
});

it('closes on Escape without writing', () => {
  const onClose = vi.fn();
  render(<ExpenseDialog open onClose={onClose} categories={CATEGORIES} />);
  change('金額 (円)', '800');
  fireEvent.keyDown(window, { key: 'Escape' });
  expect(onClose).toHaveBeenCalled();
  expect(sent()).toEqual([]);
});
