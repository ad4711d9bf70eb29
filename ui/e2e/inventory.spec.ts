import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { tapPageSession } from './bridge';
import { dismissToast, walkSetupWizard } from './entrySteps';
import { productInput } from './records';
import { showColourScheme } from './screenSteps';

const gateQuestion = (page: Page) => page.getByRole('dialog', { name: 'ページはロックされています' });
const entryDialog = (page: Page) => page.getByRole('dialog', { name: '＋ 在庫を記録' });

/** Opens the gated inventory page: "いいえ" first keeps the page, "はい" opens it. */
async function openInventory(page: Page) {
  const entry = page.locator('nav').getByRole('button', { name: '在庫', exact: true });
  await entry.click();
  await gateQuestion(page).getByRole('button', { name: 'いいえ' }).click();
  await expect(page.getByRole('heading', { level: 1 })).toHaveText('ダッシュボード');
  await entry.click();
  await gateQuestion(page).getByRole('button', { name: 'はい' }).click();
  await expect(page.getByRole('heading', { level: 1 })).toHaveText('在庫');
}

test('stock movements recorded and deleted after the question; the stock and its value follow', async ({
  page,
}, testInfo) => {
  const session = await tapPageSession(page);
  await page.goto('/');
  await walkSetupWizard(page);
  const bag = await session.call<number>('repository.createProduct', {
    input: productInput({ name: 'Bag', price: 5000, sku: 'bg-1' }),
  });
  await session.call('repository.replaceCostItems', { productId: bag, items: [{ label: '生地', unitAmount: 800 }] });
  await session.call('store.refresh');
  await openInventory(page);
  const row = page.getByTestId('stock-row').filter({ hasText: 'Bag' });
  await expect(row).toContainText('0個');

  // From the row: the product is chosen already. Refusals stay in the dialog and write nothing.
  await row.getByRole('button', { name: '記録' }).click();
  const dialog = entryDialog(page);
  await expect(dialog.getByLabel('商品')).toHaveValue(String(bag));
  await dialog.getByLabel('数量（増加）').fill('0');
  await dialog.getByRole('button', { name: '記録する' }).click();
  await expect(dialog.getByRole('alert')).toHaveText('数量は1以上で入力してください');
  await dialog.getByLabel('数量（増加）').fill('1.5');
  await dialog.getByRole('button', { name: '記録する' }).click();
  await expect(dialog.getByRole('alert')).toHaveText('数量は整数で入力してください');
  await dialog.getByLabel('日付').fill('');
  await dialog.getByLabel('数量（増加）').fill('12');
  await dialog.getByRole('button', { name: '記録する' }).click();
  await expect(dialog.getByRole('alert')).toHaveText('日付を入力してください');
  await dialog.getByLabel('日付').fill('2026-03-01');
  await expect(dialog).toContainText('入庫 12 として記録します');
  await dialog.getByRole('button', { name: '記録する' }).click();
  await dismissToast(page, '在庫を記録しました');
  await expect(row).toContainText('12個');
  await expect(row).toContainText('¥800');
  await expect(row).toContainText('¥9,600');
  await expect(page.getByText('現在の在庫資産価値: ¥9,600')).toBeVisible();

  // An adjustment typed with a minus records the same decrease.
  await page.getByRole('button', { name: '在庫を記録' }).click();
  await expect(dialog.getByLabel('商品')).toHaveValue('');
  await dialog.getByRole('button', { name: '記録する' }).click();
  await expect(dialog.getByRole('alert')).toHaveText('商品を選択してください');
  await dialog.getByLabel('商品').selectOption({ label: 'Bag' });
  await dialog.getByLabel('種別').selectOption({ label: '在庫調整（\u2212）' });
  await dialog.getByLabel('数量（調整（減らす場合のみ記入））').fill('-5');
  await expect(dialog).toContainText('調整はマイナス（減らす）方向にのみ記録します');
  await dialog.getByRole('button', { name: '記録する' }).click();
  await dismissToast(page, '在庫を記録しました');
  await expect(row).toContainText('7個');

  await page.getByRole('button', { name: '入出庫履歴' }).click();
  const entries = page.getByTestId('entry-row');
  await expect(entries).toHaveCount(2);
  const adjustment = entries.filter({ hasText: '在庫調整' });
  await expect(adjustment).toContainText('\u22125');

  let question = '';
  page.once('dialog', (box) => {
    question = box.message();
    void box.dismiss();
  });
  await adjustment.getByRole('button', { name: '削除' }).click();
  await expect.poll(() => question).toBe('この在庫記録を削除しますか？');
  await expect(entries).toHaveCount(2);

  page.once('dialog', (box) => void box.accept());
  await adjustment.getByRole('button', { name: '削除' }).click();
  await dismissToast(page, '在庫記録を削除しました');
  await expect(entries).toHaveCount(1);
  await page.getByRole('button', { name: '在庫一覧' }).click();
  await expect(row).toContainText('12個');

  await page.screenshot({ path: testInfo.outputPath('inventory-light-1280.png'), fullPage: true });
  await showColourScheme(page, 'dark');
  await page.setViewportSize({ width: 1024, height: 800 });
  await page.screenshot({ path: testInfo.outputPath('inventory-dark-1024.png'), fullPage: true });
});

test('a long stock table draws the rows in view, reaches its last product and totals every row', async ({ page }) => {
  const session = await tapPageSession(page);
  await page.goto('/');
  await walkSetupWizard(page);
  const ids: number[] = [];
  for (let n = 1; n <= 150; n++) {
    ids.push(
      await session.call<number>('repository.createProduct', {
        input: productInput({ name: `商品 ${String(n).padStart(4, '0')}`, price: 1000 }),
      }),
    );
  }
  // The first product worth 2 × ¥500 leads the table; the last, at −1 × ¥200, ends it.
  const [first, last] = [ids[0], ids[149]];
  await session.call('repository.replaceCostItems', { productId: first, items: [{ label: '生地', unitAmount: 500 }] });
  await session.call('repository.replaceCostItems', { productId: last, items: [{ label: '生地', unitAmount: 200 }] });
  for (const [productId, type, quantity] of [
    [first, 'in', 2],
    [last, 'adjustment', -1],
  ] as const) {
    await session.call('repository.createInventoryEntry', {
      input: { productId, entryDate: '2026-03-01', type, quantity, note: '' },
    });
  }
  await session.call('store.refresh');
  await openInventory(page);

  const rows = page.getByTestId('stock-row');
  await expect(rows.first()).toContainText('2個');
  await expect(page.getByText('現在の在庫資産価値: ¥800')).toBeVisible();
  expect(await rows.count()).toBeLessThan(40);

  const box = rows.first().locator('xpath=ancestor::div[contains(@class, "overflow-y-auto")][1]');
  const lastRow = rows.filter({ hasText: '商品 0150' });
  await expect(async () => {
    await box.evaluate((element) => element.scrollTo(0, element.scrollHeight));
    await expect(lastRow).toBeInViewport({ timeout: 1_000 });
  }).toPass();
  await expect(lastRow).toContainText('-1個');
  expect(await rows.count()).toBeLessThan(40);
});
