import { execFileSync } from 'node:child_process';
import { expect, test } from './fixtures';
import { dismissToast, walkSetupWizard } from './entrySteps';
import { download, readExport } from './exportFiles';
import { addProduct, addSale, goTo } from './screenSteps';

const localToday = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

test("the dashboard's workbook and report download the chart range's figures", async ({ page }) => {
  await page.goto('/');
  await walkSetupWizard(page);
  await addProduct(page, 'Logo Tee', 1000);
  await addSale(page, 'Logo Tee（¥1,000）', 2);

  const excel = await download(page, 'Excel', 'finance.xlsx');
  const name = /^VELMORA-Finance-(\d{4}-\d{2}-\d{2})-(\d{4}-\d{2}-\d{2})\.xlsx$/.exec(excel.name);
  expect(name, excel.name).not.toBeNull();
  expect(name![2]).toBe(localToday());
  await expect(page.getByText('ファイルを保存しました')).toBeVisible();
  await dismissToast(page, 'ファイルを保存しました');
  const book = readExport('xlsx', excel.path);
  expect(book.sheets[0].name).toBe('Dashboard');
  expect(book.sheets[0].cells.D3.value).toBe(2000);

  const pdf = await download(page, 'PDF', 'report.pdf');
  expect(pdf.name).toBe(`VELMORA-Report-${name![1]}-${name![2]}.pdf`);
  const info = execFileSync('pdfinfo', [pdf.path], { encoding: 'utf8' });
  expect(info).toMatch(/Pages:\s+1\n/);
  expect(info).toContain('(A4)');
});

test("the expenses screen's workbook holds the expenses shown", async ({ page }) => {
  await page.goto('/');
  await walkSetupWizard(page);
  for (const [amount, category] of [
    [12000, 'Shopify（固定費）'],
    [500, 'その他（変動費）'],
  ] as const) {
    await page.keyboard.press('Control+Shift+N');
    const dialog = page.getByRole('dialog', { name: '＋ 経費追加' });
    await dialog.getByLabel('金額 (円)').fill(String(amount));
    await dialog.getByLabel('経費カテゴリー').selectOption({ label: category });
    await dialog.getByRole('button', { name: '経費を登録' }).click();
    await expect(dialog).toHaveCount(0);
    await dismissToast(page, '経費を登録しました');
  }
  await goTo(page, '経費');
  await page.getByLabel('種別', { exact: true }).selectOption({ label: '固定費' });
  await expect(page.getByTestId('expense-count')).toHaveText('1件');

  const file = await download(page, 'Excel出力', 'expenses.xlsx');
  expect(file.name).toBe(`expenses-${new Date().toISOString().slice(0, 10)}.xlsx`);
  const book = readExport('xlsx', file.path);
  expect(book.sheets.map((sheet: { name: string }) => sheet.name)).toEqual(['Expenses']);
  expect(book.sheets[0].cells.C2.value).toBe(12000);
});
