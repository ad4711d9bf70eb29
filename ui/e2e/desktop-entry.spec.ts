import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { dismissToast, openQuickAdd, walkSetupWizard } from './entrySteps';
import { expect, test } from './fixtures';

function sqlite(file: string, sql: string): string[] {
  return execFileSync('sqlite3', ['-cmd', '.timeout 5000', file, sql], { encoding: 'utf8' }).trim().split('\n');
}

// The native file dialogs would block the offscreen window: no attachment is picked here.
test('a new user sets up and enters a product, a quick sale, an order and an expense; all are in the database file and captured for sync', async ({
  desktop,
}) => {
  const { page, configDir } = desktop;
  await walkSetupWizard(page);

  await openQuickAdd(page, '商品を追加');
  const product = page.getByRole('dialog', { name: '＋ 商品追加' });
  await product.getByLabel('商品名').fill('帆布トート');
  await product.getByLabel('販売価格 (円)').fill('3000');
  await product.getByRole('button', { name: '登録', exact: true }).click();
  await expect(product).toHaveCount(0);
  await dismissToast(page, '商品を登録しました');

  await page.keyboard.press('Control+n');
  const sale = page.getByRole('dialog', { name: '＋ 売上追加' });
  await sale.getByRole('combobox', { name: '商品', exact: true }).selectOption({ label: '帆布トート（¥3,000）' });
  await sale.getByLabel('数量').fill('2');
  await sale.getByRole('button', { name: '売上を登録' }).click();
  await expect(sale).toHaveCount(0);
  await expect(page.getByText('#1 ・ ¥6,000')).toBeVisible();
  await dismissToast(page, '売上を登録しました');

  await openQuickAdd(page, '注文を追加');
  const order = page.getByRole('dialog', { name: '＋ 注文を追加' });
  await order.getByRole('combobox', { name: '商品', exact: true }).selectOption({ label: '帆布トート（¥3,000）' });
  await order.getByLabel('単価', { exact: true }).fill('2800');
  await order.getByLabel('顧客名 (任意)').fill(' 山田 花子 ');
  await order.getByRole('button', { name: '注文を登録' }).click();
  await expect(order).toHaveCount(0);
  await expect(page.getByText('#2 ・ ¥2,800')).toBeVisible();
  await dismissToast(page, '注文を登録しました');

  await page.keyboard.press('Control+Shift+N');
  const expense = page.getByRole('dialog', { name: '＋ 経費追加' });
  await expense.getByLabel('金額 (円)').fill('1200');
  await expense.getByLabel('支払先').fill('資材店');
  await expense.getByLabel('関連商品 (任意)').selectOption({ label: '帆布トート' });
  await expense.getByRole('button', { name: '経費を登録' }).click();
  await expect(expense).toHaveCount(0);
  await expect(page.getByText('経費を登録しました')).toBeVisible();

  const file = path.join(configDir, 'velmora-finance.db');
  expect(sqlite(file, "SELECT value FROM settings WHERE key = 'setupComplete'")).toEqual(['true']);
  const [productRow] = sqlite(file, 'SELECT id, name, price, is_active FROM products');
  const [productId] = productRow.split('|');
  expect(productRow).toBe(`${productId}|帆布トート|3000|1`);
  expect(
    sqlite(
      file,
      `SELECT o.order_number, o.status, o.customer_name, i.product_id, i.quantity, i.unit_price
       FROM orders o JOIN order_items i ON i.order_id = o.id ORDER BY o.id, i.id`,
    ),
  ).toEqual([`#1|paid||${productId}|2|3000`, `#2|paid|山田 花子|${productId}|1|2800`]);
  expect(sqlite(file, 'SELECT amount, payee, product_id, is_common, category_id IS NOT NULL FROM expenses')).toEqual([
    `1200|資材店|${productId}|0|1`,
  ]);
  // Each write was captured by the change triggers, in the order it happened.
  expect(sqlite(file, 'SELECT entity_table, op FROM sync_outbox ORDER BY id')).toEqual([
    'products|upsert',
    'orders|upsert',
    'order_items|upsert',
    'orders|upsert',
    'order_items|upsert',
    'expenses|upsert',
  ]);
});
