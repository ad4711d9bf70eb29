import type { Locator, Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { tapPageSession } from './bridge';
import { dismissToast, walkSetupWizard } from './entrySteps';
import { productInput } from './records';
import { addProduct, answerNextQuestion, showColourScheme } from './screenSteps';

const profit = (page: Page) => page.getByTestId('profit-per-unit');
const breakEven = (page: Page) => page.getByTestId('break-even');
const tile = (page: Page, label: string) =>
  page.getByTestId('detail-tiles').locator('div.p-5').filter({ hasText: label });
const costEditor = (page: Page) => page.getByTestId('cost-items-editor');
const lotDialog = (page: Page) => page.getByRole('dialog');

async function fillRow(rows: Locator, index: number, label: string, amount: string) {
  await rows.nth(index).getByLabel('項目名').fill(label);
  await rows.nth(index).getByLabel('金額').fill(amount);
}

/** Logo Tee at ¥3,000 with an outlay of ¥20,000 and four pieces sold; its detail opened from the list. */
async function openSoldProduct(page: Page) {
  const session = await tapPageSession(page);
  await page.goto('/');
  await walkSetupWizard(page);
  const tee = await session.call<number>('repository.createProduct', {
    input: productInput({ name: 'Logo Tee', sku: 'TEE-01', price: 3000, breakEvenInitialCost: 20000 }),
  });
  await session.call('repository.createOrder', {
    input: {
      orderNumber: '#1',
      orderDate: '2026-11-03',
      status: 'paid',
      channel: 'Shopify',
      paymentMethod: '',
      customerName: '',
      shippingIncome: 0,
      discount: 0,
      paymentFee: 0,
      memo: '',
      items: [{ productId: tee, variant: '', quantity: 4, unitPrice: 3000 }],
    },
  });
  await session.call('store.refresh');
  await page.locator('nav').getByRole('button', { name: '商品', exact: true }).click();
  await page.getByTestId('product-card').filter({ hasText: 'Logo Tee' }).click();
  await expect(page.getByRole('heading', { level: 1 })).toHaveText('Logo Tee');
  return session;
}

test('cost items edited: the unit cost, profit per piece and break-even follow from the core', async ({ page }) => {
  await openSoldProduct(page);
  // No costs yet: ¥3,000 a piece, 7 pieces for ¥20,000, 4 sold.
  await expect(page.getByText('TEE-01 ・ 1個あたり利益 ¥3,000（利益率 100.00%）')).toBeVisible();
  await expect(profit(page)).toHaveText('¥3,000');
  await expect(page.getByTestId('profit-make-up')).toHaveText('販売価格 ¥3,000 − 商品原価 ¥0 − 経費按分 ¥0 / 個');
  await expect(breakEven(page)).toContainText('7個');
  await expect(breakEven(page)).toContainText('あと3個で回収');
  await expect(breakEven(page)).toContainText('57.1%');
  await expect(breakEven(page).getByRole('progressbar').locator('div')).toHaveClass(/bg-emerald-500/);
  await expect(tile(page, '販売個数')).toContainText('4個');
  await expect(tile(page, '売上')).toContainText('¥12,000');
  await expect(page.getByTestId('product-trend-chart')).toBeVisible();
  await expect(costEditor(page)).toContainText('原価項目がありません。');

  // Every row blank or at 0: refused, nothing written.
  const rows = costEditor(page).getByTestId('cost-row');
  await costEditor(page).getByRole('button', { name: '項目を追加' }).click();
  await fillRow(rows, 0, '  ', '800');
  await costEditor(page).getByRole('button', { name: '保存' }).click();
  await dismissToast(page, '原価項目を入力してください');

  // A fractional amount is refused by the core with its own text.
  await fillRow(rows, 0, '本体仕入', '12.5');
  await costEditor(page).getByRole('button', { name: '保存' }).click();
  await dismissToast(page, '金額は整数で入力してください');
  await expect(profit(page)).toHaveText('¥3,000');

  // A row without a label counts in the footer and the notice, and is not saved.
  await fillRow(rows, 0, ' 本体仕入 ', '1200');
  await costEditor(page).getByRole('button', { name: '項目を追加' }).click();
  await fillRow(rows, 1, '印刷', '300');
  await costEditor(page).getByRole('button', { name: '項目を追加' }).click();
  await fillRow(rows, 2, '', '500');
  await expect(page.getByTestId('cost-items-total')).toHaveText('¥2,000');
  await costEditor(page).getByRole('button', { name: '保存' }).click();
  await expect(page.getByText('1個あたり ¥2,000')).toBeVisible();
  await dismissToast(page, '商品原価を保存しました');

  // Reloaded from the stored items: two rows, trimmed, ¥1,500 a piece.
  await expect(rows).toHaveCount(2);
  await expect(rows.nth(0).getByLabel('項目名')).toHaveValue('本体仕入');
  await expect(page.getByTestId('cost-items-total')).toHaveText('¥1,500');
  await expect(profit(page)).toHaveText('¥1,500');
  await expect(page.getByTestId('profit-make-up')).toHaveText('販売価格 ¥3,000 − 商品原価 ¥1,500 − 経費按分 ¥0 / 個');
  await expect(tile(page, '商品原価総額')).toContainText('¥6,000');
  // ¥20,000 at ¥1,500: 14 pieces, 4 sold.
  await expect(breakEven(page)).toContainText('14個');
  await expect(breakEven(page)).toContainText('あと10個で回収');
  await expect(breakEven(page)).toContainText('28.6%');

  // The way back clears the selection.
  await page.getByRole('button', { name: '商品一覧', exact: true }).click();
  await expect(page.getByRole('heading', { level: 1 })).toHaveText('商品');
});

test('cost rows typed and not saved stay while another product is added, and the save shows what was saved', async ({
  page,
}) => {
  await openSoldProduct(page);
  const rows = costEditor(page).getByTestId('cost-row');
  await costEditor(page).getByRole('button', { name: '項目を追加' }).click();
  await fillRow(rows, 0, '本体仕入', '800');

  // The quick-add menu's product refreshes the products, and with them this page's figures.
  await addProduct(page, 'Cap', 2000);
  await expect(rows).toHaveCount(1);
  await expect(rows.nth(0).getByLabel('項目名')).toHaveValue('本体仕入');
  await expect(rows.nth(0).getByLabel('金額')).toHaveValue('800');

  await costEditor(page).getByRole('button', { name: '保存' }).click();
  await expect(page.getByText('1個あたり ¥800')).toBeVisible();
  await dismissToast(page, '商品原価を保存しました');
  await expect(profit(page)).toHaveText('¥2,200');
});

test('lots added, edited and deleted under the weighted cost method, with the refusals', async ({ page }, testInfo) => {
  const session = await openSoldProduct(page);
  await session.call('repository.replaceCostItems', {
    productId: (await session.call<Array<{ id: number }>>('repository.listProducts'))[0].id,
    items: [{ label: '本体仕入', unitAmount: 1500 }],
  });
  await session.call('store.refresh');
  await expect(profit(page)).toHaveText('¥1,500');

  // The product's cost method turns to the lots' weighted average through the product dialog.
  await page.getByRole('button', { name: '編集' }).click();
  await lotDialog(page).getByLabel('原価の計算方法').selectOption('weighted');
  await lotDialog(page).getByRole('button', { name: '保存' }).click();
  await expect(lotDialog(page)).toHaveCount(0);
  await dismissToast(page, '商品を更新しました');
  // Without a lot the weighted method falls back on the cost items.
  await expect(profit(page)).toHaveText('¥1,500');

  const editor = page.getByTestId('batches-editor');
  await expect(editor).toContainText('ロット（生産単位）がありません。');
  await editor.getByRole('button', { name: 'ロットを追加' }).click();
  await expect(lotDialog(page)).toContainText('＋ ロットを追加');
  await expect(lotDialog(page).getByPlaceholder('第1ロット')).toBeFocused();

  // Refusals from the rule set and the whole-number checks, shown in the dialog.
  const quantity = lotDialog(page).getByLabel('数量 (枚)');
  const save = lotDialog(page).getByRole('button', { name: '保存' });
  const cases: [string, string, string][] = [
    ['   ', '100', 'ロット名は必須です'],
    ['第1ロット', '0', '数量は1以上で入力してください'],
    ['第1ロット', '2.5', '数量は整数で入力してください'],
  ];
  for (const [name, pieces, message] of cases) {
    await lotDialog(page).getByPlaceholder('第1ロット').fill(name);
    await quantity.fill(pieces);
    await save.click();
    await expect(lotDialog(page).getByRole('alert')).toHaveText(message);
  }

  await quantity.fill('100');
  const lines = lotDialog(page).getByTestId('cost-row');
  for (const [index, label, amount] of [
    [0, '製造費', '50000'],
    [1, 'タグ', '2000'],
    [2, '', '999'],
  ] as const) {
    await lotDialog(page).getByRole('button', { name: '項目を追加' }).click();
    await fillRow(lines, index, label, amount);
  }
  // The dropped line still counts in the strip: ¥52,999 / 100 = ¥530.
  await expect(lotDialog(page).getByTestId('batch-summary')).toContainText('¥52,999');
  await expect(lotDialog(page).getByTestId('batch-summary')).toContainText('¥530');
  await lotDialog(page).getByLabel('メモ').fill(' 11月生産 ');
  await save.click();
  await expect(lotDialog(page)).toHaveCount(0);
  await dismissToast(page, 'ロットを登録しました');

  const panel = page.getByTestId('batch-panel');
  await expect(panel).toContainText('第1ロット');
  await expect(panel).toContainText('100枚・ 11月生産');
  await expect(panel).toContainText('製造費 ¥50,000');
  await expect(panel).toContainText('ロット合計¥52,000 ・ 1枚あたり ¥520');
  // The weighted unit cost is the lot's ¥520 now.
  await expect(profit(page)).toHaveText('¥2,480');
  await expect(tile(page, '商品原価総額')).toContainText('¥2,080');

  // Twice the pieces for the same cost: ¥260 a piece.
  await panel.getByRole('button', { name: '編集' }).click();
  await expect(lotDialog(page)).toContainText('ロットを編集');
  await expect(quantity).toHaveValue('100');
  await expect(lines).toHaveCount(2);
  await quantity.fill('200');
  await save.click();
  await expect(lotDialog(page)).toHaveCount(0);
  await dismissToast(page, 'ロットを更新しました');
  await expect(panel).toContainText('1枚あたり ¥260');
  await expect(profit(page)).toHaveText('¥2,740');

  for (const [width, scheme] of [
    [1280, 'light'],
    [1024, 'light'],
    [1280, 'dark'],
    [1024, 'dark'],
  ] as const) {
    await page.setViewportSize({ width, height: 1500 });
    await showColourScheme(page, scheme);
    await page.screenshot({ path: testInfo.outputPath(`product-detail-${scheme}-${width}.png`), fullPage: true });
  }
  await page.emulateMedia({ colorScheme: 'light' });

  // Answered no: nothing changes; yes: the lot goes and the cost items count again.
  let question = answerNextQuestion(page, false);
  await panel.getByRole('button', { name: '削除' }).click();
  expect(await question).toBe('「第1ロット」を削除しますか？');
  await expect(panel).toHaveCount(1);
  question = answerNextQuestion(page, true);
  await panel.getByRole('button', { name: '削除' }).click();
  await question;
  await dismissToast(page, 'ロットを削除しました');
  await expect(panel).toHaveCount(0);
  await expect(profit(page)).toHaveText('¥1,500');
});
