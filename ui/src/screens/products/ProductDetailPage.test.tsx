// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { call } from '../../bridge';
import { useAppStore } from '../../app/appStore';
import { useDataStore } from '../../app/dataStore';
import {
  answerCalls,
  argsOf,
  deferred,
  fillDataStore,
  product,
  resetToasts,
  toasts,
  writes,
  type Handler,
} from '../../dialogs/testing';
import { ProductDetailPage } from './ProductDetailPage';
import type { BreakEven, ProductDetailMetrics } from './productDetail';

vi.mock('../../bridge', () => ({
  call: vi.fn(),
  on: vi.fn(() => () => undefined),
  isBrowser: () => true,
  isDesktopShell: () => false,
}));

function metrics(overrides: Partial<ProductDetailMetrics> = {}): ProductDetailMetrics {
  return {
    productId: 1,
    name: 'Logo Tee',
    sku: 'TEE-01',
    price: 3000,
    unitCost: 1000,
    costItems: [{ id: 5, productId: 1, label: '本体', unitAmount: 1000, sortOrder: 0 }],
    batches: [],
    soldQuantity: 0,
    revenue: 0,
    cogs: 0,
    allocatedExpenses: 0,
    grossProfit: 0,
    netProfit: 0,
    profitPerUnit: 0,
    netMarginPct: 0,
    breakEven: { unitsNeeded: null, soldUnits: 0, remainingUnits: null, progressPct: 0, reached: false },
    stock: 0,
    stockValue: 0,
    monthlyTrend: [],
    perPieceShare: 0,
    ...overrides,
  };
}

beforeEach(() => {
  vi.mocked(call).mockReset();
  resetToasts();
  fillDataStore([{ ...product(1, 'Logo Tee', 3000), breakEvenInitialCost: 20000 }]);
  useAppStore.setState({ page: 'products', selectedProductId: 1 });
});
afterEach(cleanup);

async function show(answer: ProductDetailMetrics | null, handlers: Record<string, Handler> = {}) {
  answerCalls({
    'analytics.productDetailMetrics': () => answer,
    'calc.costFigures': () => ({ total: 0, perPiece: 0 }),
    ...handlers,
  });
  render(<ProductDetailPage />);
  await screen.findByRole('heading', { level: 1 });
}

it('follows reached for the label and the progress for the figure and the bar colour', async () => {
  const cases: { breakEven: BreakEven; label: string; pct: string; bar: string }[] = [
    {
      breakEven: { unitsNeeded: 10, soldUnits: 6, remainingUnits: 4, progressPct: 60, reached: false },
      label: 'あと4個で回収',
      pct: '60.0%',
      bar: 'bg-orange-500',
    },
    {
      breakEven: { unitsNeeded: 1000, soldUnits: 599, remainingUnits: 401, progressPct: 59.9, reached: false },
      label: 'あと401個で回収',
      pct: '59.9%',
      bar: 'bg-emerald-500',
    },
    {
      breakEven: { unitsNeeded: 10, soldUnits: 12, remainingUnits: 0, progressPct: 100, reached: true },
      label: '回収達成',
      pct: '100.0%',
      bar: 'bg-emerald-500',
    },
    {
      breakEven: { unitsNeeded: 0, soldUnits: 3, remainingUnits: 0, progressPct: 0, reached: true },
      label: '回収達成',
      pct: '0.0%',
      bar: 'bg-emerald-500',
    },
  ];
  for (const c of cases) {
    await show(metrics({ profitPerUnit: 2000, breakEven: c.breakEven }));
    const card = within(screen.getByTestId('break-even'));
    expect(card.getByText(c.label)).toBeTruthy();
    expect(card.getByText(c.pct)).toBeTruthy();
    expect(card.getByText('¥20,000')).toBeTruthy();
    expect(card.getByRole('progressbar').firstElementChild!.className).toContain(c.bar);
    cleanup();
  }
});

it('says that sales cannot recover the outlay while a piece earns nothing', async () => {
  await show(metrics({ profitPerUnit: 0 }));
  const card = within(screen.getByTestId('break-even'));
  expect(
    card.getByText('1個あたり利益が0以下のため、販売数では回収できません。販売価格の見直しが必要です。'),
  ).toBeTruthy();
  expect(card.queryByRole('progressbar')).toBeNull();
  // 0 is shown in emerald in the panel.
  expect(screen.getByTestId('profit-per-unit').className).toContain('text-emerald-400');
});

it('colours the panel and the tiles by the sign of their own figure', async () => {
  await show(
    metrics({
      profitPerUnit: -150,
      grossProfit: 4000,
      netProfit: -600,
      netMarginPct: -5,
      allocatedExpenses: 4600,
      perPieceShare: 4600,
      stock: 7,
      stockValue: 7000,
      soldQuantity: 0,
    }),
  );
  expect(screen.getByTestId('profit-per-unit').className).toContain('text-red-400');
  expect(screen.getByTestId('profit-make-up').textContent).toBe(
    '販売価格 ¥3,000 − 商品原価 ¥1,000 − 経費按分 ¥4,600 / 個',
  );
  const tileValue = (label: string) =>
    within(screen.getByTestId('detail-tiles')).getByText(label).nextElementSibling!.firstElementChild!;
  expect(tileValue('粗利益').className).toContain('text-emerald-600');
  expect(tileValue('純利益').className).toContain('text-red-600');
  expect(tileValue('利益率').className).toContain('text-red-600');
  expect(tileValue('在庫').textContent).toBe('7個 (¥7,000)');
  expect(screen.getByText('まだ売上データがありません')).toBeTruthy();
});

it('shows only the way back for a product the core does not know', async () => {
  await show(null);
  expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('商品が見つかりません');
  expect(screen.queryByTestId('break-even')).toBeNull();
  fireEvent.click(screen.getByRole('button', { name: '商品一覧へ戻る' }));
  expect(useAppStore.getState().selectedProductId).toBeNull();
});

it('keeps the lot dialog open with the form as typed when the write fails', async () => {
  const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
  await show(metrics(), { 'batches.save': () => Promise.reject(new Error('disk I/O error')) });
  fireEvent.click(screen.getByRole('button', { name: 'ロットを追加' }));
  const dialog = within(await screen.findByRole('dialog'));
  fireEvent.change(dialog.getByPlaceholderText('第1ロット'), { target: { value: ' 第1ロット ' } });
  fireEvent.change(dialog.getByPlaceholderText('100'), { target: { value: '100' } });
  fireEvent.click(dialog.getByRole('button', { name: '保存' }));
  expect((await dialog.findByRole('alert')).textContent).toBe('ロットの保存に失敗しました');
  expect((dialog.getByPlaceholderText('第1ロット') as HTMLInputElement).value).toBe(' 第1ロット ');
  expect(errors).toHaveBeenCalledWith('batch save failed', expect.any(Error));
  expect(vi.mocked(call).mock.calls.find(([cmd]) => cmd === 'batches.save')?.[1]).toEqual({
    input: { productId: 1, batchName: '第1ロット', quantity: 100, note: '', costItems: [] },
    since: expect.any(Number),
  });
  errors.mockRestore();
});

it('reports a failed cost save and keeps the rows as typed', async () => {
  const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
  await show(metrics(), { 'repository.replaceCostItems': () => Promise.reject(new Error('database is locked')) });
  const editor = within(screen.getByTestId('cost-items-editor'));
  fireEvent.change(editor.getAllByLabelText('金額')[0], { target: { value: '1200' } });
  fireEvent.click(editor.getByRole('button', { name: '保存' }));
  await vi.waitFor(() =>
    expect(toasts()).toEqual([{ type: 'error', title: '商品原価の保存に失敗しました', description: undefined }]),
  );
  expect((editor.getAllByLabelText('金額')[0] as HTMLInputElement).value).toBe('1200');
  expect(errors).toHaveBeenCalledWith('cost save failed', expect.any(Error));
  expect(writes()).toEqual(['repository.replaceCostItems']);
  errors.mockRestore();
});

/** The core's running total: the sum of the amount texts, a text that is no number counting 0. */
function sumOfAmounts(args: Record<string, unknown>) {
  const total = (args.amounts as string[]).reduce((sum, text) => sum + (Number(text) || 0), 0);
  return { total, perPiece: 0 };
}

const costEditor = () => within(screen.getByTestId('cost-items-editor'));
const costLabels = () =>
  costEditor()
    .getAllByLabelText('項目名')
    .map((input) => (input as HTMLInputElement).value);
const costAmounts = () =>
  costEditor()
    .getAllByLabelText('金額')
    .map((input) => (input as HTMLInputElement).value);
const bumpVersion = () => act(() => useDataStore.setState((state) => ({ version: state.version + 1 })));

it('keeps unsaved cost rows across refreshes and follows the stored items while nothing is edited', async () => {
  let stored = metrics();
  await show(stored, { 'analytics.productDetailMetrics': () => stored, 'calc.costFigures': sumOfAmounts });
  const editor = costEditor();

  // Untouched, the editor follows what is stored, for instance after a sync pull.
  stored = metrics({ costItems: [{ id: 6, productId: 1, label: '本体', unitAmount: 1100, sortOrder: 0 }] });
  bumpVersion();
  await vi.waitFor(() => expect(costAmounts()).toEqual(['1100']));

  // Rows typed and not saved survive a refresh of other records: the same items in a new answer.
  fireEvent.click(editor.getByRole('button', { name: '項目を追加' }));
  fireEvent.change(editor.getAllByLabelText('項目名')[1], { target: { value: '印刷' } });
  fireEvent.change(editor.getAllByLabelText('金額')[1], { target: { value: '300' } });
  stored = { ...stored, costItems: stored.costItems.map((item) => ({ ...item })) };
  bumpVersion();
  await vi.waitFor(() => expect(argsOf('analytics.productDetailMetrics').length).toBeGreaterThanOrEqual(3));
  await act(async () => undefined);
  expect(costLabels()).toEqual(['本体', '印刷']);
  expect(costAmounts()).toEqual(['1100', '300']);
  // ... and a change of the stored items does not wipe them either.
  stored = metrics({ costItems: [{ id: 7, productId: 1, label: '本体', unitAmount: 1500, sortOrder: 0 }] });
  bumpVersion();
  await act(async () => undefined);
  await act(async () => undefined);
  expect(costAmounts()).toEqual(['1100', '300']);
});

it('shows the stored items once saved: trimmed labels, dropped rows gone', async () => {
  let stored = metrics();
  await show(stored, {
    'analytics.productDetailMetrics': () => stored,
    'calc.costFigures': sumOfAmounts,
    'repository.replaceCostItems': (args) => {
      const items = args.items as { label: string; unitAmount: number }[];
      stored = metrics({
        costItems: items.map((item, i) => ({
          id: 20 + i,
          productId: 1,
          label: item.label,
          unitAmount: item.unitAmount,
          sortOrder: i,
        })),
      });
      return null;
    },
  });
  useDataStore.setState({
    refreshProducts: vi.fn(async () => useDataStore.setState((state) => ({ version: state.version + 1 }))),
  });
  const editor = costEditor();
  fireEvent.click(editor.getByRole('button', { name: '項目を追加' }));
  fireEvent.change(editor.getAllByLabelText('項目名')[1], { target: { value: ' 印刷 ' } });
  fireEvent.change(editor.getAllByLabelText('金額')[1], { target: { value: '300' } });
  fireEvent.click(editor.getByRole('button', { name: '項目を追加' }));
  fireEvent.change(editor.getAllByLabelText('金額')[2], { target: { value: '50' } });
  fireEvent.click(editor.getByRole('button', { name: '保存' }));
  await vi.waitFor(() => expect(costLabels()).toEqual(['本体', '印刷']));
  expect(costAmounts()).toEqual(['1000', '300']);

  // Saved, the editor follows the stored items again.
  stored = metrics({ costItems: [{ id: 30, productId: 1, label: '本体', unitAmount: 900, sortOrder: 0 }] });
  bumpVersion();
  await vi.waitFor(() => expect(costAmounts()).toEqual(['900']));
});

it('describes the saved rows in the success notification, however fast the save follows the typing', async () => {
  // The running total arrives late, as from a busy core.
  const late = (args: Record<string, unknown>) =>
    new Promise((resolve) => setTimeout(() => resolve(sumOfAmounts(args)), 30));
  await show(metrics(), { 'calc.costFigures': late, 'repository.replaceCostItems': () => null });
  const editor = costEditor();
  await vi.waitFor(() => expect(editor.getByTestId('cost-items-total').textContent).toBe('¥1,000'));

  fireEvent.change(editor.getAllByLabelText('金額')[0], { target: { value: '800' } });
  fireEvent.click(editor.getByRole('button', { name: '項目を追加' }));
  // A row without a label is not saved but counts in the total, as the footer shows it.
  fireEvent.change(editor.getAllByLabelText('金額')[1], { target: { value: '50' } });
  fireEvent.click(editor.getByRole('button', { name: '保存' }));
  await vi.waitFor(() =>
    expect(toasts()).toEqual([{ type: 'success', title: '商品原価を保存しました', description: '1個あたり ¥850' }]),
  );
  expect(argsOf('repository.replaceCostItems')).toEqual([
    { productId: 1, items: [{ label: '本体', unitAmount: 800 }] },
  ]);
});

it('keeps a row edited while the save is under way', async () => {
  const written = deferred<null>();
  await show(metrics(), { 'calc.costFigures': sumOfAmounts, 'repository.replaceCostItems': () => written.promise });
  const editor = costEditor();
  fireEvent.change(editor.getAllByLabelText('金額')[0], { target: { value: '800' } });
  fireEvent.click(editor.getByRole('button', { name: '保存' }));
  await vi.waitFor(() => expect(argsOf('repository.replaceCostItems')).toHaveLength(1));
  fireEvent.change(editor.getAllByLabelText('金額')[0], { target: { value: '900' } });
  await act(async () => written.resolve(null));
  await vi.waitFor(() =>
    expect(toasts()).toEqual([{ type: 'success', title: '商品原価を保存しました', description: '1個あたり ¥800' }]),
  );
  expect(costAmounts()).toEqual(['900']);
});
