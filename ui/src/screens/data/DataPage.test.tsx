// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { call, on } from '../../bridge';
import { useAppStore, type AppSettings, type ThemeMode } from '../../app/appStore';
import { useDataStore } from '../../app/dataStore';
import type { BackupRecord } from '../../app/records';
import { answerCalls, argsOf, DEFAULT_SETTINGS, resetToasts, toasts, type Handler } from '../../dialogs/testing';
import { DataPage } from './DataPage';

// The core's own dialog answers here; the browser's chooser in front of it is tested on its own.
vi.mock('../../app/fileChooser', () => ({
  withChosenFile: (_accept: string, command: () => Promise<unknown>) => command(),
}));
vi.mock('../../bridge', () => ({
  call: vi.fn(),
  on: vi.fn(() => () => undefined),
  isBrowser: () => true,
  isDesktopShell: () => false,
}));
vi.mock('../../app/layout/AppLayout', () => ({ AppLayout: ({ children }: { children: unknown }) => children }));

const refreshBackups = vi.fn(async () => undefined);
const applyTheme = vi.fn<(mode: ThemeMode) => void>();
// What the restored data holds.
const restored: AppSettings = {
  ...DEFAULT_SETTINGS,
  companyName: 'Atelier Sora',
  fiscalStartMonth: 12,
  themeMode: 'dark',
};
const record = (id: number, kind: 'db' | 'json', size: number): BackupRecord => ({
  id,
  fileName: `velmora-finance-2025010${id}-120000.${kind}`,
  filePath: `/mock/appdata/backups/velmora-finance-2025010${id}-120000.${kind}`,
  kind,
  size,
  createdAt: '2025-01-01T03:00:00.000Z',
});

let answer = true;
beforeEach(() => {
  resetToasts();
  answer = true;
  vi.spyOn(window, 'confirm').mockImplementation(() => answer);
  useDataStore.setState({ backups: [], refreshBackups });
  useAppStore.setState({ settings: DEFAULT_SETTINGS, applyTheme });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.clearAllMocks();
});

const click = (name: string) => fireEvent.click(screen.getByRole('button', { name }));
const calls = () => vi.mocked(call).mock.calls.map(([name]) => name);

it('shows the empty history and zero totals', () => {
  render(<DataPage />);
  expect(
    screen.getByText('バックアップはまだありません。上の「DBバックアップを作成」から作成してください'),
  ).toBeTruthy();
  expect(screen.getByText(/現在 0件 \/ 合計 0バイト/)).toBeTruthy();
});

it('offers restore on database rows only and totals the sizes', () => {
  useDataStore.setState({ backups: [record(1, 'db', 1200), record(2, 'json', 34)] });
  render(<DataPage />);
  expect(screen.getAllByRole('button', { name: '復元' })).toHaveLength(1);
  expect(screen.getAllByRole('button', { name: '削除' })).toHaveLength(2);
  expect(screen.getByText(/現在 2件 \/ 合計 1,234バイト/)).toBeTruthy();
  expect(screen.getByText('1,200 B')).toBeTruthy();
});

it('runs one action at a time and reports a failed backup', async () => {
  let finish: (value: null) => void = () => undefined;
  answerCalls({ 'backup.createDb': () => new Promise((resolve) => (finish = resolve)) });
  render(<DataPage />);
  click('DBバックアップを作成');
  click('JSON完全バックアップ');
  expect(calls()).toEqual(['backup.createDb']);
  expect((screen.getByRole('button', { name: 'JSONから復元' }) as HTMLButtonElement).disabled).toBe(true);
  await act(async () => finish(null));
  expect(toasts()).toEqual([{ type: 'error', title: 'バックアップに失敗しました', description: undefined }]);
  expect((screen.getByRole('button', { name: 'JSONから復元' }) as HTMLButtonElement).disabled).toBe(false);
});

it('names the written file after a backup', async () => {
  answerCalls({ 'backup.createJson': () => ({ path: 'C:\\data\\backups\\velmora-finance-x.json', size: 10 }) });
  render(<DataPage />);
  click('JSON完全バックアップ');
  await waitFor(() =>
    expect(toasts()).toEqual([
      { type: 'success', title: 'JSON完全バックアップを作成しました', description: 'velmora-finance-x.json' },
    ]),
  );
});

const jsonRestore: Record<string, Handler> = {
  'backup.chooseFile': () => '/mock/in/backup.json',
  'backup.checkJsonFile': () => null,
  'backup.restoreJsonFile': () => null,
  'repository.getSettings': () => restored,
};

it('restores a JSON backup only after a yes', async () => {
  answerCalls(jsonRestore);
  answer = false;
  render(<DataPage />);
  click('JSONから復元');
  await waitFor(() => expect(window.confirm).toHaveBeenCalled());
  expect(calls()).not.toContain('backup.restoreJsonFile');
  expect(toasts()).toEqual([]);

  answer = true;
  click('JSONから復元');
  await waitFor(() =>
    expect(toasts()).toEqual([
      { type: 'success', title: 'JSONから完全復元しました', description: '全データを置き換えました' },
    ]),
  );
  expect(argsOf('backup.restoreJsonFile')).toEqual([{ path: '/mock/in/backup.json' }]);
  // The settings are read again after the restore and their theme applied.
  expect(calls().slice(-2)).toEqual(['backup.restoreJsonFile', 'repository.getSettings']);
  expect(useAppStore.getState().settings).toEqual(restored);
  expect(applyTheme).toHaveBeenLastCalledWith('dark');
});

it('shows a refused document before asking anything', async () => {
  answerCalls({
    ...jsonRestore,
    'backup.checkJsonFile': () => {
      throw new Error('VELMORA Financeのバックアップファイルではありません');
    },
  });
  render(<DataPage />);
  click('JSONから復元');
  await waitFor(() =>
    expect(toasts()).toEqual([
      { type: 'error', title: 'VELMORA Financeのバックアップファイルではありません', description: undefined },
    ]),
  );
  expect(window.confirm).not.toHaveBeenCalled();
  expect(calls()).not.toContain('backup.restoreJsonFile');
});

it('reports a Shopify file without usable lines, the counts of an import and its listed lines', async () => {
  let lines = 0;
  const listed = [
    { record: 2, lastRecord: 4, reason: '日付が見つからないため、今日の日付で取り込みました', taken: true },
    { record: 7, lastRecord: 7, reason: '金額が大きすぎます', taken: false },
  ];
  answerCalls({
    'backup.chooseFile': () => '/mock/in/orders.csv',
    'import.shopifyFile': () =>
      lines === 0
        ? { lines }
        : { lines, orders: 3, products: 2, expenses: 0, listed, leftOutLines: 1, notedLines: 3, unlistedRuns: 0 },
  });
  render(<DataPage />);
  click('Shopify売上CSVを取り込む');
  await waitFor(() => expect(toasts()[0]?.title).toBe('ShopifyのCSVを読み込めませんでした'));
  expect(toasts()[0]?.description).toBe('ヘッダー名を確認してください（Name, Lineitem SKU など）');
  expect(screen.queryByTestId('last-import')).toBeNull();
  expect(screen.queryByTestId('import-listed')).toBeNull();

  lines = 4;
  click('Shopify売上CSVを取り込む');
  await waitFor(() =>
    expect(screen.getByTestId('last-import').textContent).toBe('最終取り込み: 3注文 ・ 2商品 ・ 0経費'),
  );
  // One success notification, then what the listed lines count.
  expect(toasts().slice(1)).toEqual([
    { type: 'success', title: 'Shopifyの注文を取り込みました', description: '3注文 ・ 2件の商品' },
    {
      type: 'info',
      title: '1行を取り込みませんでした ・ 3行は読み替えて取り込みました',
      description: '2〜4行目: 日付が見つからないため、今日の日付で取り込みました、7行目: 金額が大きすぎます',
    },
  ]);
  // Every run stays listed on the screen, taken and left-out lines told apart.
  const items = within(screen.getByTestId('import-listed')).getAllByRole('listitem');
  expect(items.map((item) => item.textContent)).toEqual([
    '2〜4行目取り込み済み日付が見つからないため、今日の日付で取り込みました',
    '7行目取り込まず金額が大きすぎます',
  ]);
});

it('lists the reason of every refused line when no line was taken', async () => {
  const listed = [2, 3, 4, 5, 6, 9].map((record) => ({
    record,
    lastRecord: record,
    reason: '日付が正しくありません',
    taken: false,
  }));
  answerCalls({
    'backup.chooseFile': () => '/mock/in/orders.csv',
    'import.shopifyFile': () => ({
      lines: 0,
      orders: 0,
      products: 0,
      expenses: 0,
      listed,
      leftOutLines: 1006,
      notedLines: 0,
      unlistedRuns: 1000,
    }),
  });
  render(<DataPage />);
  click('Shopify売上CSVを取り込む');
  await waitFor(() => expect(toasts()).toHaveLength(1));
  expect(toasts()[0]).toEqual({
    type: 'error',
    title: 'ShopifyのCSVを読み込めませんでした',
    description:
      '1006行を取り込みませんでした: 2行目: 日付が正しくありません、3行目: 日付が正しくありません、4行目: 日付が正しくありません、' +
      '5行目: 日付が正しくありません、6行目: 日付が正しくありません ほか',
  });
  expect(screen.queryByTestId('last-import')).toBeNull();
  const listing = screen.getByTestId('import-listed');
  expect(within(listing).getAllByRole('listitem')).toHaveLength(6);
  expect(listing.textContent).toContain('ほか1000件は表示していません');
});

it('asks before a database restore and deletes only after a yes', async () => {
  useDataStore.setState({ backups: [record(1, 'db', 10)] });
  answerCalls({
    'backup.delete': () => null,
    'backup.restoreDb': () => null,
    'backup.relaunch': () => null,
    'repository.getSettings': () => restored,
  });
  answer = false;
  render(<DataPage />);
  click('削除');
  click('復元');
  await waitFor(() => expect(window.confirm).toHaveBeenCalledTimes(2));
  expect(calls()).toEqual([]);

  answer = true;
  click('削除');
  await waitFor(() => expect(refreshBackups).toHaveBeenCalled());
  expect(argsOf('backup.delete')).toEqual([{ id: 1, filePath: record(1, 'db', 10).filePath }]);
  click('復元');
  await waitFor(() => expect(calls()).toContain('backup.relaunch'), { timeout: 3000 });
  expect(argsOf('backup.restoreDb')).toEqual([{ path: record(1, 'db', 10).filePath }]);
  expect(toasts()).toContainEqual({
    type: 'success',
    title: 'バックアップから復元します',
    description: 'アプリを再起動します…',
  });
  // A program that does not restart (browser mode) reads the restored settings.
  await waitFor(() => expect(calls().slice(-2)).toEqual(['backup.relaunch', 'repository.getSettings']));
  expect(useAppStore.getState().settings).toEqual(restored);
});

it.each([
  ['the JSON restore', 'JSONから復元', 'backup.restoreJsonFile', 'restore'],
  ['the database restore', '復元', 'backup.restoreDb', 'restore'],
  ['the Shopify import', 'Shopify売上CSVを取り込む', 'import.shopifyFile', 'import'],
])('shows the progress of %s while it runs and no longer once it has ended', async (_, button, command, task) => {
  useDataStore.setState({ backups: [record(1, 'db', 10)] });
  const progress = new Set<(data: unknown) => void>();
  vi.mocked(on).mockImplementation((event, handler) => {
    if (event === 'progress') progress.add(handler);
    return () => progress.delete(handler);
  });
  let finish: (value: unknown) => void = () => undefined;
  answerCalls({
    ...jsonRestore,
    'backup.chooseFile': () => (command === 'import.shopifyFile' ? '/mock/in/orders.csv' : '/mock/in/backup.json'),
    [command]: () => new Promise((resolve) => (finish = resolve)),
    'backup.relaunch': () => null,
  });
  render(<DataPage />);
  click(button);
  await waitFor(() => expect(calls()).toContain(command));
  act(() => progress.forEach((handler) => handler({ task, done: 2_675, total: 10_000 })));
  expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('26.75');
  expect(screen.getByText('26%')).toBeTruthy();

  await act(async () =>
    finish(command === 'import.shopifyFile' ? { lines: 1, orders: 1, products: 1, expenses: 0 } : null),
  );
  await waitFor(() => expect(screen.queryByRole('progressbar')).toBeNull());
});
