import { execFileSync } from 'node:child_process';
import path from 'node:path';
import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { walkSetupWizard } from './entrySteps';
import { download, readExport } from './exportFiles';
import { binDir } from './processes';
import { showColourScheme } from './screenSteps';

const shots = path.resolve(binDir, '..', 'test-results', 'screenshots');

async function openReports(page: Page) {
  await page.goto('/');
  await walkSetupWizard(page);
  await page.getByRole('button', { name: 'レポート', exact: true }).click();
  await expect(page.getByRole('heading', { name: 'レポート', level: 1 })).toBeVisible();
  await expect(page.getByRole('heading', { name: /^月次レポート ・ / })).toBeVisible();
}

test('each export of the reports screen downloads its file under the suggested name', async ({ page }) => {
  await openReports(page);
  const range = await page.evaluate(() => {
    const today = new Date();
    const iso = (d: Date) =>
      `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    return { start: iso(new Date(today.getFullYear(), today.getMonth(), 1)), end: iso(today) };
  });

  const pdf = await download(page, 'PDFを出力', 'report.pdf');
  expect(pdf.name).toBe(`VELMORA-monthly-${range.start}-${range.end}.pdf`);
  const info = execFileSync('pdfinfo', [pdf.path], { encoding: 'utf8' });
  expect(info).toMatch(/Pages:\s+1\n/);
  expect(info).toContain('595.28 x 841.89 pts (A4)');
  await expect(page.getByText('ファイルを保存しました')).toBeVisible();

  const excel = await download(page, 'Excel', 'finance.xlsx');
  expect(excel.name).toBe(`VELMORA-Finance-${range.start}-${range.end}.xlsx`);
  const book = readExport('xlsx', excel.path);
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
  expect(book.sheets[0].cells.D3.value).toBe(0);

  await page.getByRole('button', { name: /^商品別レポート/ }).click();
  const products = await download(page, 'CSV', 'products.csv');
  expect(products.name).toBe('products.csv');
  expect(readExport('csv', products.path).rows).toEqual([
    ['商品ID', 'SKU', '商品名', 'カテゴリー', 'サイズ', 'カラー', '販売価格', '1個あたり原価', 'メモ'],
  ]);
});

test('an emptied custom date stays empty and the screen says what is missing', async ({ page }) => {
  await openReports(page);
  await page.getByRole('button', { name: 'カスタム' }).click();
  // The screen's own status line, not a notification that may still be showing.
  const missing = page.getByRole('main').getByRole('status');
  await expect(missing).toHaveText('開始日と終了日を指定してください');
  await expect(page.getByRole('heading', { name: '月次レポート ・ - 〜 -' })).toBeVisible();

  await page.getByLabel('開始日').fill('2026-01-01');
  await expect(missing).toHaveText('終了日を指定してください');
  await expect(page.getByRole('heading', { name: /2026年1月1日 〜 -$/ })).toBeVisible();
  await page.getByLabel('開始日').fill('');
  await expect(missing).toHaveText('開始日と終了日を指定してください');

  await page.getByRole('button', { name: /^売上レポート/ }).click();
  const sales = await download(page, 'CSV', 'sales.csv');
  expect(sales.name).toBe('sales--.csv');
  expect(readExport('csv', sales.path).rows).toHaveLength(1);
});

test('the reports screen in both themes', async ({ page }) => {
  for (const scheme of ['light', 'dark'] as const) {
    await openReports(page);
    await showColourScheme(page, scheme);
    await page.screenshot({ path: path.join(shots, `reports-${scheme}.png`), fullPage: true });
  }
});
