// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { ProductDialog } from './ProductDialog';
import { useDataStore } from '../app/dataStore';
import { answerCalls, argsOf, fillDataStore, product, resetToasts, savedEntry, toasts } from './testing';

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

beforeEach(() => {
  fillDataStore();
  resetToasts();
  answerCalls({ 'products.save': savedEntry() });
});
afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

const change = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const value = (label: string | RegExp) => (screen.getByLabelText(label) as HTMLInputElement).value;

it('shows the name rule the core refuses a blank name with, writes nothing and stays open', async () => {
  answerCalls({ 'products.save': () => ({ refused: '商品名は必須です' }) });
  const onClose = vi.fn();
  render(<ProductDialog open onClose={onClose} />);
  expect(document.activeElement).toBe(screen.getByLabelText('商品名'));
  change('商品名', '   ');
  fireEvent.click(screen.getByText('登録'));
  expect((await screen.findByRole('alert')).textContent).toBe('商品名は必須です');
  expect(argsOf('products.save')).toEqual([
    { input: expect.objectContaining({ name: '' }), since: expect.any(Number) },
  ]);
  expect(onClose).not.toHaveBeenCalled();
  expect(toasts()).toEqual([]);
});

it('shows a failed write in the message line and stays open', async () => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  answerCalls({ 'products.save': () => Promise.reject(new Error('database is locked')) });
  const onClose = vi.fn();
  render(<ProductDialog open onClose={onClose} />);
  change('商品名', 'Tee');
  fireEvent.click(screen.getByText('登録'));
  expect((await screen.findByRole('alert')).textContent).toBe('database is locked');
  expect(onClose).not.toHaveBeenCalled();
});

it('saves codes and attributes trimmed, the memo as typed, empty numbers as 0 and dates as null', async () => {
  const onClose = vi.fn();
  render(<ProductDialog open onClose={onClose} />);
  change('商品名', ' Logo Tee ');
  change('商品ID', ' P-001 ');
  change('SKU', ' VEL-1 ');
  change('カテゴリー', ' Tシャツ ');
  change('サイズ', ' M ');
  change('メモ', ' 綿100% ');
  change('販売開始日', '2024-06-01');
  change('有効 / 無効', '0');
  change('原価の計算方法', 'weighted');
  fireEvent.click(screen.getByText('登録'));
  await waitFor(() => expect(onClose).toHaveBeenCalled());

  expect(argsOf('products.save')).toEqual([
    {
      since: expect.any(Number),
      input: {
        productId: 'P-001',
        sku: 'VEL-1',
        name: 'Logo Tee',
        category: 'Tシャツ',
        variation: '',
        size: 'M',
        color: '',
        price: 0,
        memo: ' 綿100% ',
        saleStartDate: '2024-06-01',
        saleEndDate: null,
        costMethod: 'weighted',
        breakEvenInitialCost: 0,
        imagePath: '',
        isActive: false,
      },
    },
  ]);
  expect(toasts()).toEqual([{ type: 'success', title: '商品を登録しました', description: 'Logo Tee' }]);
  // The store's changes came with the answer: no refresh or pull of its own.
  expect(useDataStore.getState().version).toBe(7);
  expect(argsOf('store.snapshot')).toEqual([]);
});

it('edits a product: a price of 0 shows an empty box, and every field is rewritten', async () => {
  const editing = { ...product(4, 'Cap', 0), breakEvenInitialCost: 50000, isActive: false };
  const onClose = vi.fn();
  const { rerender } = render(<ProductDialog open onClose={onClose} editing={editing} />);
  expect(screen.getByText('商品を編集')).toBeTruthy();
  expect(value('販売価格 (円)')).toBe('');
  expect(value(/^開発・初期費用 \(円\)/)).toBe('50000');
  expect(value('有効 / 無効')).toBe('0');
  change('販売価格 (円)', '8800');
  expect(screen.getByText('販売価格: ¥8,800')).toBeTruthy();
  // The same product refreshed keeps what is typed.
  rerender(<ProductDialog open onClose={onClose} editing={{ ...editing, updatedAt: 'later' }} />);
  expect(value('販売価格 (円)')).toBe('8800');

  fireEvent.click(screen.getByText('保存'));
  await waitFor(() => expect(onClose).toHaveBeenCalled());
  expect(argsOf('products.save')).toEqual([
    {
      id: 4,
      since: expect.any(Number),
      input: expect.objectContaining({ name: 'Cap', price: 8800, breakEvenInitialCost: 50000, isActive: false }),
    },
  ]);
  expect(toasts()).toEqual([{ type: 'success', title: '商品を更新しました', description: 'Cap' }]);
});

it('shows a picked image from the copy the core made', async () => {
  answerCalls({
    'attachments.pick': () => '/mock/appdata/images/product-5.png',
    'attachments.imageDataUrl': () => 'data:image/png;base64,eA==',
  });
  render(<ProductDialog open onClose={vi.fn()} />);
  expect(screen.getByText('VEL')).toBeTruthy();
  fireEvent.click(screen.getByText('画像を選択'));
  const image = (await screen.findByAltText('商品画像')) as HTMLImageElement;
  expect(image.src).toBe('data:image/png;base64,eA==');
  expect(argsOf('attachments.pick')).toEqual([{ kind: 'image' }]);
  expect(argsOf('attachments.imageDataUrl')).toEqual([{ path: '/mock/appdata/images/product-5.png' }]);
  expect(screen.getByText('画像を変更')).toBeTruthy();
});

it('closes on Escape without writing', () => {
  const onClose = vi.fn();
  render(<ProductDialog open onClose={onClose} />);
  change('商品名', 'Tee');
  fireEvent.keyDown(window, { key: 'Escape' });
  expect(onClose).toHaveBeenCalled();
  expect(argsOf('products.save')).toEqual([]);
});
