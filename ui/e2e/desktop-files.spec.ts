import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { dismissToast, walkSetupWizard } from './entrySteps';
import { productInput } from './records';

const here = path.dirname(fileURLToPath(import.meta.url));
const reader = path.resolve(here, '../../tests/core/reports/export_reader.py');

function sqlite(file: string, sql: string): string {
  return execFileSync('sqlite3', ['-cmd', '.timeout 5000', file, sql], { encoding: 'utf8' }).trim();
}

const invoke = (page: Page, cmd: string, args: Record<string, unknown> = {}) =>
  page.evaluate(([c, a]) => window.__VELMORA_BRIDGE__!.invoke(c, a), [cmd, args] as const);

const productNames = async (page: Page) =>
  ((await invoke(page, 'store.snapshot', { fields: ['products'] })) as { products: Array<{ name: string }> }).products
    .map((product) => product.name)
    .sort();

/** The native yes/no box cannot be clicked over CDP: the page's confirm answers yes itself. */
const answerYes = (page: Page) => page.evaluate(() => (window.confirm = () => true));

test.describe('a save dialog answered with a file in the configuration folder', () => {
  test.use({ desktopSaveAnswer: 'finance.xlsx' });

  test('the reports screen saves the finance workbook with the figures the core computed', async ({ desktop }) => {
    const { page, configDir } = desktop;
    await walkSetupWizard(page);
    const today = await page.evaluate(() => {
      const d = new Date();
      return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    });
    const productId = await invoke(page, 'repository.createProduct', {
      input: productInput({ productId: 'TOTE-01', name: '帆布トート', price: 3000 }),
    });
    await invoke(page, 'repository.createOrder', {
      input: {
        orderNumber: '#1',
        orderDate: today,
        status: 'paid',
        channel: 'Shopify',
        paymentMethod: 'クレジットカード',
        customerName: '山田 花子',
        shippingIncome: 500,
        discount: 200,
        paymentFee: 100,
        memo: '=SUM(A1)',
        items: [{ productId, variant: '', quantity: 3, unitPrice: 3000 }],
      },
    });
    await invoke(page, 'store.refresh');

    await page.getByRole('button', { name: 'レポート', exact: true }).click();
    await expect(page.getByRole('heading', { name: /^月次レポート ・ / })).toBeVisible();
    const preview = (await invoke(page, 'reports.preview', { period: 'month' })) as {
      summary: { totalRevenue: number; netProfit: number; unitsSold: number };
    };
    expect(preview.summary.totalRevenue).toBe(9000 - 200 + 500);

    await page.getByRole('button', { name: 'Excel' }).click();
    await expect(page.getByText('ファイルを保存しました')).toBeVisible();
    const saved = path.join(configDir, 'finance.xlsx');
    const book = JSON.parse(execFileSync('/usr/bin/python3', [reader, 'xlsx', saved], { encoding: 'utf8' }));
    expect(book.sheets.map((sheet: { name: string }) => sheet.name)).toEqual([
      'Dashboard',
      'Sales',
      'Expenses',
      'Products',
      'Product Costs',
      'Orders',
      'Profit Analysis',
      'Monthly Summary',
    ]);
    const dashboard = book.sheets[0].cells;
    expect(dashboard.D3.value).toBe(preview.summary.totalRevenue);
    expect(dashboard.D10.value).toBe(preview.summary.netProfit);
    expect(dashboard.D13.value).toBe(3);
    const sales = book.sheets[1].cells;
    expect([sales.A2.value, sales.B2.value, sales.C2.value, sales.D2.value]).toEqual([today, '#1', productId, 3]);
    // Text that looks like a formula stays text in a workbook.
    expect(sales.N2.value).toBe('=SUM(A1)');
  });
});

test('a database-file backup restored from the data page is what the program shows after its restart', async ({
  desktop,
}) => {
  const { page, configDir } = desktop;
  await walkSetupWizard(page);
  await invoke(page, 'repository.createProduct', { input: productInput({ name: '帆布トート', price: 3000 }) });
  await invoke(page, 'store.refresh');

  await page.locator('nav').getByRole('button', { name: 'データ管理', exact: true }).click();
  await page.getByRole('dialog', { name: 'ページはロックされています' }).getByRole('button', { name: 'はい' }).click();
  await expect(page.getByRole('heading', { name: 'データ管理', level: 1 })).toBeVisible();
  await page.getByRole('button', { name: 'DBバックアップを作成' }).click();
  const made = await page
    .getByText(/^velmora-finance-\d{8}-\d{6}(-\d+)?\.db$/)
    .first()
    .textContent();
  await dismissToast(page, 'バックアップを作成しました');
  // A scheduled backup of the start may still be writing its temporary file beside ours.
  expect(fs.readdirSync(path.join(configDir, 'backups'))).toContain(made);

  // Written after the backup: the restore takes it away, the kept file still has it.
  await invoke(page, 'repository.createProduct', { input: productInput({ name: '麻のポーチ', price: 1800 }) });
  await invoke(page, 'store.refresh');
  expect(await productNames(page)).toEqual(['帆布トート', '麻のポーチ']);

  await answerYes(page);
  await page.locator('tbody tr').first().getByRole('button', { name: '復元' }).click();
  await expect(page.getByText('アプリを再起動します…')).toBeVisible();

  const restarted = await desktop.restarted();
  await expect(restarted.getByRole('heading', { name: 'ダッシュボード' })).toBeVisible({ timeout: 30_000 });
  expect(await productNames(restarted)).toEqual(['帆布トート']);
  const database = path.join(configDir, 'velmora-finance.db');
  expect(sqlite(database, 'PRAGMA integrity_check')).toBe('ok');
  expect(sqlite(`${database}.pre-restore`, 'SELECT name FROM products ORDER BY name')).toBe('帆布トート\n麻のポーチ');
  expect(fs.readdirSync(configDir).filter((name) => name.startsWith('.velmora'))).toEqual([]);
});

test('removing a backup that links to the live database keeps the database, also after a restart', async ({
  desktop,
}) => {
  const { page, configDir } = desktop;
  await walkSetupWizard(page);
  await invoke(page, 'repository.createProduct', { input: productInput({ name: '帆布トート', price: 3000 }) });
  fs.mkdirSync(path.join(configDir, 'backups'), { recursive: true });
  const link = path.join(configDir, 'backups', 'live-link.db');
  fs.symlinkSync('../velmora-finance.db', link);

  await invoke(page, 'backup.delete', { id: 1, filePath: link });
  expect(fs.statSync(path.join(configDir, 'velmora-finance.db')).isFile()).toBe(true);
  await invoke(page, 'repository.createProduct', { input: productInput({ name: '麻のポーチ', price: 1800 }) });

  await invoke(page, 'backup.relaunch').catch(() => undefined);
  const restarted = await desktop.restarted();
  await expect(restarted.getByRole('heading', { name: 'ダッシュボード' })).toBeVisible({ timeout: 30_000 });
  expect(await productNames(restarted)).toEqual(['帆布トート', '麻のポーチ']);
});

test('a poisoned database backup is refused and the program starts again with the data', async ({ desktop }) => {
  const { page } = desktop;
  await walkSetupWizard(page);
  await invoke(page, 'repository.createProduct', { input: productInput({ name: '帆布トート', price: 3000 }) });
  const made = (await invoke(page, 'backup.createDb')) as { path: string };
  sqlite(made.path, 'CREATE TRIGGER poison AFTER INSERT ON draws BEGIN DELETE FROM orders; END');

  const refusal = await invoke(page, 'backup.restoreDb', { path: made.path }).then(
    () => '',
    (error: Error) => error.message,
  );
  expect(refusal).toContain('VELMORA Financeのデータベースファイルではありません');

  await invoke(page, 'backup.relaunch').catch(() => undefined);
  const restarted = await desktop.restarted();
  await expect(restarted.getByRole('heading', { name: 'ダッシュボード' })).toBeVisible({ timeout: 30_000 });
  expect(await productNames(restarted)).toEqual(['帆布トート']);
});
