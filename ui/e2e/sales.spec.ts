import path from 'node:path';
import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { walkSetupWizard } from './entrySteps';
import { download, readExport } from './exportFiles';
import { binDir } from './processes';
import { addOrder, addProduct, goTo, showColourScheme } from './screenSteps';

const shots = path.resolve(binDir, '..', 'test-results', 'screenshots');
const totals = (page: Page) => page.getByLabel('売上の合計');
const rows = (page: Page) => page.locator('tbody tr[data-index]');

/** Two products and two orders: one of two lines with discount, shipping and fee; one refunded. */
async function enterShop(page: Page) {
  await page.goto('/');
  await walkSetupWizard(page);
  await addProduct(page, 'Logo Tee', 1500, 'LT-01');
  await addProduct(page, 'Sticker', 800, 'STK-01');
  await addOrder(page, {
    customer: '山田 花子',
    memo: 'ギフト包装',
    discount: 200,
    shipping: 500,
    fee: 100,
    lines: [
      ['Logo Tee（¥1,500）', 2],
      ['Sticker（¥800）', 1],
    ],
  });
  await addOrder(page, { status: '返金済', channel: 'Instagram', lines: [['Sticker（¥800）', 3]] });
}

test('the sales lines of orders entered through the dialogs, their totals, filters, search and workbook', async ({
  page,
}) => {
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.goto('/');
  await walkSetupWizard(page);
  await goTo(page, '売上');
  await expect(page.getByText('売上データがありません')).toBeVisible();
  await expect(page.getByText('「＋ 売上追加」から売上を登録しましょう')).toBeVisible();
  await expect(page.getByTestId('sales-count')).toHaveText('0件');

  await enterShop(page);
  await goTo(page, '売上');
  await expect(page.getByTestId('sales-count')).toHaveText('3件');
  await expect(rows(page)).toHaveCount(3);
  // The first order's discount, shipping and fee are split over its lines by their subtotals
  // (3,000 and 800): the Tee line takes 158 of the 200, 395 of the 500 and 79 of the 100.
  const tee = rows(page).filter({ hasText: 'Logo Tee' });
  await expect(tee).toContainText('LT-01');
  await expect(tee).toContainText('¥3,237'); // 3,000 - 158 + 395
  await expect(tee).toContainText('¥3,158'); // less its fee of 79, no cost
  await expect(tee.getByText('支払済')).toBeVisible();
  // The refunded line is listed with its figures and a warning badge, but not totalled.
  const refunded = rows(page).filter({ hasText: '返金済' });
  await expect(refunded).toContainText('¥2,400');
  await expect(refunded).toContainText('Instagram');
  await expect(refunded.getByText('返金済')).toHaveClass(/orange|amber/);
  // Each order counted once: 3,800 - 200 + 500, and its fee of 100.
  await expect(totals(page)).toContainText('表示中の売上¥4,100');
  await expect(totals(page)).toContainText('商品原価¥0');
  await expect(totals(page)).toContainText('決済手数料¥100');
  await expect(totals(page)).toContainText('利益（原価・手数料差引後）¥4,000');

  const narrowings: { what: string; act: () => Promise<void>; count: number; undo: () => Promise<void> }[] = [
    {
      what: 'channel',
      act: () =>
        page
          .getByLabel('チャネル')
          .selectOption({ label: 'Instagram' })
          .then(() => undefined),
      count: 1,
      undo: () =>
        page
          .getByLabel('チャネル')
          .selectOption({ label: '全チャネル' })
          .then(() => undefined),
    },
    {
      what: 'product',
      act: () =>
        page
          .getByLabel('商品', { exact: true })
          .selectOption({ label: 'Sticker' })
          .then(() => undefined),
      count: 2,
      undo: () =>
        page
          .getByLabel('商品', { exact: true })
          .selectOption({ label: '全商品' })
          .then(() => undefined),
    },
    {
      what: 'last year',
      act: () =>
        page
          .getByLabel('期間')
          .selectOption({ label: '前年' })
          .then(() => undefined),
      count: 0,
      undo: () =>
        page
          .getByLabel('期間')
          .selectOption({ label: '全期間' })
          .then(() => undefined),
    },
    {
      what: 'name',
      act: () => page.getByLabel('検索').fill('  TEE '),
      count: 1,
      undo: () => page.getByLabel('検索').fill(''),
    },
    {
      what: 'sku',
      act: () => page.getByLabel('検索').fill('stk-01'),
      count: 2,
      undo: () => page.getByLabel('検索').fill(''),
    },
    {
      what: 'customer',
      act: () => page.getByLabel('検索').fill('山田'),
      count: 2,
      undo: () => page.getByLabel('検索').fill(''),
    },
    {
      what: 'quotes',
      act: () => page.getByLabel('検索').fill("' OR 1=1 --"),
      count: 0,
      undo: () => page.getByLabel('検索').fill(''),
    },
  ];
  for (const narrowing of narrowings) {
    await narrowing.act();
    await expect(page.getByTestId('sales-count'), narrowing.what).toHaveText(`${narrowing.count}件`);
    await expect(rows(page), narrowing.what).toHaveCount(narrowing.count);
    if (narrowing.count === 0) await expect(page.getByText('売上データがありません')).toBeVisible();
    await narrowing.undo();
    await expect(page.getByTestId('sales-count')).toHaveText('3件');
  }
  await page.getByLabel('期間').selectOption({ label: '今年' });
  await expect(page.getByTestId('sales-count')).toHaveText('3件');

  // The workbook holds the lines shown with the screen's filters.
  await page.getByLabel('商品', { exact: true }).selectOption({ label: 'Sticker' });
  await expect(totals(page)).toContainText('表示中の売上¥863'); // 800 - 42 + 105
  const today = new Date().toISOString().slice(0, 10);
  const file = await download(page, 'Excel出力', 'sales.xlsx');
  expect(file.name).toBe(`sales-${today}.xlsx`);
  await expect(page.getByText('ファイルを保存しました')).toBeVisible();
  const book = readExport('xlsx', file.path);
  expect(book.sheets.map((sheet: { name: string }) => sheet.name)).toEqual(['Sales']);
  const cells = book.sheets[0].cells as Record<string, { value: unknown }>;
  expect(cells.C2.value).toBe(863);
  const headerRow = Object.keys(cells).find((ref) => ref.startsWith('B') && cells[ref].value === '注文番号');
  expect(headerRow).toBeDefined();
  const quantities = Object.keys(cells)
    .filter((ref) => ref.startsWith('D') && Number(ref.slice(1)) > Number(headerRow!.slice(1)))
    .map((ref) => cells[ref].value)
    .sort();
  expect(quantities).toEqual([1, 3]);

  // The way to the orders screen passes the page gate.
  await page.getByRole('button', { name: '注文管理へ' }).click();
  await expect(page.getByRole('dialog', { name: 'ページはロックされています' })).toBeVisible();
});

test("the sales screen's totals over all time are the dashboard's figures for the same orders", async ({ page }) => {
  await enterShop(page);
  await addProduct(page, 'Canvas Tote', 3000, 'CT-01');
  // Three lines of unequal subtotals (3,000, 1,600 and 6,000): shares with odd yen.
  await addOrder(page, {
    discount: 333,
    shipping: 701,
    fee: 97,
    lines: [
      ['Logo Tee（¥1,500）', 2],
      ['Sticker（¥800）', 2],
      ['Canvas Tote（¥3,000）', 2],
    ],
  });
  await addOrder(page, { status: 'キャンセル', discount: 50, lines: [['Canvas Tote（¥3,000）', 1]] });
  await goTo(page, 'ダッシュボード');
  const revenue = page.getByLabel('主要指標').locator('div.rounded-2xl').filter({ hasText: '総売上' });
  // 4,100 and 10,600 - 333 + 701; the refunded and cancelled orders count nowhere.
  await expect(revenue).toContainText('¥15,068');
  const expenses = page.getByLabel('主要指標').locator('div.rounded-2xl').filter({ hasText: '総経費' });
  const cogs = /商品原価 (¥[\d,]+)/.exec((await expenses.textContent()) ?? '')?.[1];
  expect(cogs).toBeDefined();

  await goTo(page, '売上');
  await expect(page.getByTestId('sales-count')).toHaveText('7件');
  await expect(totals(page)).toContainText('表示中の売上¥15,068');
  await expect(totals(page)).toContainText(`商品原価${cogs}`);
  await expect(totals(page)).toContainText('決済手数料¥197');
});

test('the sales screen in both themes at 1024 and 1280 px', async ({ page }) => {
  await enterShop(page);
  await goTo(page, '売上');
  for (const scheme of ['light', 'dark'] as const) {
    await showColourScheme(page, scheme);
    for (const width of [1024, 1280]) {
      await page.setViewportSize({ width, height: 800 });
      await expect(rows(page)).toHaveCount(3);
      // Nothing of the page runs wider than the window.
      expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(width);
      await page.screenshot({ path: path.join(shots, `sales-${scheme}-${width}.png`), fullPage: true });
    }
  }
});
