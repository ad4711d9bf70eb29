// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { call } from '../../bridge';
import { useDataStore } from '../../app/dataStore';
import { answerCalls, argsOf, fillDataStore, resetToasts, savedEntry, toasts, writes } from '../../dialogs/testing';
import { ExpenseCategoryDialog } from './ExpenseCategoryDialog';

vi.mock('../../bridge', () => ({
  call: vi.fn(),
  on: vi.fn(() => () => undefined),
  isBrowser: () => true,
  isDesktopShell: () => false,
}));

const USER_CATEGORY = { id: 20, name: 'ステッカー', kind: 'variable' as const, isSystem: false };
let refreshExpenses: ReturnType<typeof vi.fn>;
let answer = true;

beforeEach(() => {
  vi.mocked(call).mockReset();
  resetToasts();
  refreshExpenses = fillDataStore().refreshExpenses;
  useDataStore.setState({ categories: [...useDataStore.getState().categories, USER_CATEGORY] });
  answer = true;
  vi.spyOn(window, 'confirm').mockImplementation(() => answer);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const nameBox = () => screen.getByPlaceholderText('例: ステッカー製造') as HTMLInputElement;
const rowOf = (name: string) =>
  within(screen.getByRole('list', { name: '経費カテゴリー' }))
    .getByText(name)
    .closest('li')!;

async function submit() {
  await act(async () => {
    fireEvent.submit(nameBox().closest('form')!);
  });
}

it('lists the categories with their kind and marks the built-in ones', () => {
  render(<ExpenseCategoryDialog open onClose={() => undefined} />);
  expect(rowOf('家賃').textContent).toBe('家賃固定費初期');
  expect(rowOf('ステッカー').textContent).toBe('ステッカー変動費');
});

it('a name of blanks only is refused without a write', async () => {
  render(<ExpenseCategoryDialog open onClose={() => undefined} />);
  fireEvent.change(nameBox(), { target: { value: '   ' } });
  await submit();
  expect(screen.getByRole('alert').textContent).toBe('カテゴリー名を入力してください');
  expect(writes()).toEqual([]);
});

it('adds a trimmed name with its kind in one save and clears the form', async () => {
  answerCalls({ 'expenseCategories.save': savedEntry() });
  render(<ExpenseCategoryDialog open onClose={() => undefined} />);
  fireEvent.change(nameBox(), { target: { value: '  梱包材 ' } });
  fireEvent.change(screen.getByLabelText('種別'), { target: { value: 'fixed' } });
  await submit();
  expect(argsOf('expenseCategories.save')).toEqual([
    { input: { name: '梱包材', kind: 'fixed' }, since: expect.any(Number) },
  ]);
  expect(writes()).toEqual(['expenseCategories.save']);
  expect(refreshExpenses).not.toHaveBeenCalled(); // the save brought the store's changes
  expect(nameBox().value).toBe('');
  expect((screen.getByLabelText('種別') as HTMLSelectElement).value).toBe('variable');
  expect(toasts()).toEqual([]);
});

it('a repeated name is reported under the form, which keeps its contents', async () => {
  answerCalls({
    'expenseCategories.save': () => {
      throw new Error('UNIQUE constraint failed: expense_categories.name');
    },
  });
  render(<ExpenseCategoryDialog open onClose={() => undefined} />);
  fireEvent.change(nameBox(), { target: { value: '家賃' } });
  await submit();
  expect(screen.getByRole('alert').textContent).toBe(
    'カテゴリーの保存に失敗しました（同名が既にある可能性があります）',
  );
  expect(nameBox().value).toBe('家賃');
  expect(refreshExpenses).not.toHaveBeenCalled();
});

it('edits a built-in category: its name and kind fill the form and the save updates it', async () => {
  answerCalls({ 'expenseCategories.save': savedEntry() });
  render(<ExpenseCategoryDialog open onClose={() => undefined} />);
  fireEvent.click(screen.getByRole('button', { name: '家賃を編集' }));
  expect(screen.getByText('カテゴリーを編集')).toBeTruthy();
  expect(nameBox().value).toBe('家賃');
  fireEvent.change(nameBox(), { target: { value: '事務所家賃' } });
  fireEvent.change(screen.getByLabelText('種別'), { target: { value: 'variable' } });
  await submit();
  expect(argsOf('expenseCategories.save')).toEqual([
    { id: 12, input: { name: '事務所家賃', kind: 'variable' }, since: expect.any(Number) },
  ]);
  expect(screen.getByText('新しいカテゴリー')).toBeTruthy();
  expect(screen.getByRole('button', { name: '追加' })).toBeTruthy();
});

it('a built-in category is never deleted and no question is asked', async () => {
  render(<ExpenseCategoryDialog open onClose={() => undefined} />);
  await act(async () => fireEvent.click(screen.getByRole('button', { name: '家賃を削除' })));
  expect(window.confirm).not.toHaveBeenCalled();
  expect(toasts()).toEqual([{ type: 'error', title: '初期カテゴリーは削除できません', description: undefined }]);
  expect(writes()).toEqual([]);
});

it.each([
  [false, [], 0],
  [true, ['repository.deleteExpenseCategory'], 1],
])('a user category deleted after the answer %s', async (yes, expectedWrites, refreshes) => {
  answer = yes;
  answerCalls({ 'repository.deleteExpenseCategory': () => null });
  render(<ExpenseCategoryDialog open onClose={() => undefined} />);
  await act(async () => fireEvent.click(screen.getByRole('button', { name: 'ステッカーを削除' })));
  expect(window.confirm).toHaveBeenCalledWith(
    'カテゴリー「ステッカー」を削除しますか？既存の経費は「未分類」になります。',
  );
  expect(writes()).toEqual(expectedWrites);
  expect(refreshExpenses).toHaveBeenCalledTimes(refreshes);
  expect(toasts()).toEqual([]);
});

it('a failed delete is reported and refreshes nothing', async () => {
  answerCalls({
    'repository.deleteExpenseCategory': () => {
      throw new Error('database is locked');
    },
  });
  render(<ExpenseCategoryDialog open onClose={() => undefined} />);
  await act(async () => fireEvent.click(screen.getByRole('button', { name: 'ステッカーを削除' })));
  expect(toasts()).toEqual([{ type: 'error', title: 'カテゴリーの削除に失敗しました', description: undefined }]);
  expect(refreshExpenses).not.toHaveBeenCalled();
});

it('opening again clears an unsaved form and its message', async () => {
  const { rerender } = render(<ExpenseCategoryDialog open onClose={() => undefined} />);
  fireEvent.change(nameBox(), { target: { value: ' ' } });
  await submit();
  rerender(<ExpenseCategoryDialog open={false} onClose={() => undefined} />);
  rerender(<ExpenseCategoryDialog open onClose={() => undefined} />);
  expect(nameBox().value).toBe('');
  expect(screen.queryByRole('alert')).toBeNull();
});
