import { expect, test } from './fixtures';
import type { Locator, Page } from '@playwright/test';
import { tapPageSession, type PageSession } from './bridge';
import { dismissToast, openQuickAdd, walkSetupWizard } from './entrySteps';
import { productInput } from './records';

/** A fresh session starts in the setup wizard; runs through it with the defaults. */
async function completeSetup(page: Page) {
  await page.goto('/');
  await walkSetupWizard(page);
}

test('the wizard saves its settings and gives way to the dashboard', async ({ page }) => {
  await completeSetup(page);
  const settings = await page.evaluate(() => window.__VELMORA_TEST__?.getAppState?.());
  expect(settings?.page).toBe('dashboard');
  // The saved theme mode "system" follows the page's light colour scheme.
  await expect(page.locator('html')).not.toHaveClass(/\bdark\b/);
});

test('a product from the quick-entry menu, then a quick sale by Ctrl+N', async ({ page }) => {
  await completeSetup(page);
  await openQuickAdd(page, '商品を追加');
  await page.getByLabel('商品名').fill('  Logo Tee ');
  await page.getByLabel('販売価格 (円)').fill('1000');
  await page.getByRole('button', { name: '登録', exact: true }).click();
  await expect(page.getByRole('dialog')).toHaveCount(0);
  await dismissToast(page, '商品を登録しました');

  await page.keyboard.press('Control+n');
  const dialog = page.getByRole('dialog', { name: '＋ 売上追加' });
  await expect(dialog).toBeVisible();
  await dialog.getByLabel('商品').selectOption({ label: 'Logo Tee（¥1,000）' });
  await expect(dialog.getByLabel('単価 (円)')).toHaveValue('1000');
  await dialog.getByLabel('数量').fill('3');
  await dialog.getByLabel('値引 (円)').fill('200');
  await dialog.getByLabel('送料収入 (円)').fill('500');
  await expect(dialog.getByTestId('sale-total')).toHaveText('¥3,300');
  await dialog.getByRole('button', { name: '売上を登録' }).click();
  await expect(page.getByText('売上を登録しました')).toBeVisible();
  await expect(page.getByText('#1 ・ ¥3,300')).toBeVisible();
  await expect(dialog).toHaveCount(0);
});

test('a quick sale with a fractional quantity is refused in the dialog', async ({ page }) => {
  await completeSetup(page);
  await openQuickAdd(page, '商品を追加');
  await page.getByLabel('商品名').fill('Cap');
  await page.getByLabel('販売価格 (円)').fill('1000');
  await page.getByRole('button', { name: '登録', exact: true }).click();
  await expect(page.getByRole('dialog')).toHaveCount(0);
  await dismissToast(page, '商品を登録しました');

  await page.keyboard.press('Control+n');
  const dialog = page.getByRole('dialog', { name: '＋ 売上追加' });
  await dialog.getByLabel('商品').selectOption({ label: 'Cap（¥1,000）' });
  await dialog.getByLabel('数量').fill('2.5');
  await expect(dialog.getByTestId('sale-total')).toHaveText('¥2,500');
  await dialog.getByRole('button', { name: '売上を登録' }).click();
  await expect(dialog.getByRole('alert')).toHaveText('数量は整数で入力してください');
});

test('an expense with a receipt: the copy lies in the receipts folder', async ({ page }) => {
  await completeSetup(page);
  await page.evaluate(async () => {
    await window.__VELMORA_TEST__?.setMockFile?.('/mock/picked/scan.JPG', 'jpeg bytes');
    await window.__VELMORA_TEST__?.setMockOpenPath?.('/mock/picked/scan.JPG');
  });

  await page.keyboard.press('Control+Shift+N');
  const dialog = page.getByRole('dialog', { name: '＋ 経費追加' });
  await expect(dialog).toBeVisible();
  await dialog.getByRole('button', { name: '経費を登録' }).click();
  await expect(dialog.getByRole('alert')).toHaveText('金額は1以上で入力してください');

  await dialog.getByLabel('金額 (円)').fill('12000');
  await dialog.getByRole('button', { name: '領収書を添付' }).click();
  await expect(dialog.getByText(/^receipt-\d+\.JPG$/)).toBeVisible();
  await dialog.getByRole('button', { name: '経費を登録' }).click();
  await expect(page.getByText('経費を登録しました')).toBeVisible();
  await expect(dialog).toHaveCount(0);

  const files = await page.evaluate(async () => {
    const fs = await window.__VELMORA_TEST__!.getMemoryFs!();
    return [...fs.entries()].map(([path, bytes]) => [path, new TextDecoder().decode(bytes)]);
  });
  const receipts = files.filter(([path]) => /^\/mock\/appdata\/receipts\/receipt-\d+\.JPG$/.test(path));
  expect(receipts).toHaveLength(1);
  expect(receipts[0][1]).toBe('jpeg bytes');
});

test('a picked file of a type the dialog does not offer is reported and not copied', async ({ page }) => {
  await completeSetup(page);
  await page.evaluate(async () => {
    await window.__VELMORA_TEST__?.setMockFile?.('/mock/picked/notes.txt', 'text');
    await window.__VELMORA_TEST__?.setMockOpenPath?.('/mock/picked/notes.txt');
  });
  await page.keyboard.press('Control+Shift+N');
  await page.getByRole('button', { name: '領収書を添付' }).click();
  await expect(page.getByText('領収書の読み込みに失敗しました')).toBeVisible();
  const paths = await page.evaluate(async () => [...(await window.__VELMORA_TEST__!.getMemoryFs!()).keys()]);
  expect(paths.filter((path) => path.includes('/receipts/'))).toEqual([]);
});

interface StoredOrder {
  orderNumber: string;
  shippingIncome: number;
  items: Array<{ productId: number; variant: string; quantity: number; unitPrice: number }>;
}

/**
 * Opens the page past the setup (settings written into the page's own session before it boots)
 * with the given products in its database; resolves to the session and the products' row ids.
 */
async function openWithProducts(page: Page, products: Array<{ name: string; price: number }>) {
  const session = await tapPageSession(page, { hold: true });
  await page.goto('/');
  await session.call('repository.saveSettings', { patch: { setupComplete: true } });
  const ids: number[] = [];
  for (const product of products)
    ids.push(await session.call<number>('repository.createProduct', { input: productInput(product) }));
  await session.release();
  await expect(page.getByRole('heading', { name: 'ダッシュボード' })).toBeVisible();
  return { session, ids };
}

/** How many records of each kind the page's database holds. */
async function recordCounts(session: PageSession) {
  const [products, orders, expenses] = await Promise.all(
    ['listProducts', 'listOrders', 'listExpenses'].map((op) => session.call<unknown[]>(`repository.${op}`)),
  );
  return { products: products.length, orders: orders.length, expenses: expenses.length };
}

test('a quick sale of 2^62 yen is refused in the dialog and writes nothing', async ({ page }) => {
  const { session } = await openWithProducts(page, [{ name: 'Cap', price: 1000 }]);
  await page.keyboard.press('Control+n');
  const dialog = page.getByRole('dialog', { name: '＋ 売上追加' });
  await dialog.getByLabel('商品').selectOption({ label: 'Cap（¥1,000）' });
  await dialog.getByLabel('単価 (円)').fill('4611686018427387904');
  await dialog.getByRole('button', { name: '売上を登録' }).click();
  await expect(dialog.getByRole('alert')).toHaveText('金額が大きすぎます');
  expect(await recordCounts(session)).toEqual({ products: 1, orders: 0, expenses: 0 });
});

test('an order of three lines saves only the line with a product and a quantity; the totals on screen count every line', async ({
  page,
}) => {
  const {
    session,
    ids: [, teeId],
  } = await openWithProducts(page, [
    { name: 'Cap', price: 2500 },
    { name: 'Logo Tee', price: 1000 },
  ]);
  await openQuickAdd(page, '注文を追加');
  const dialog = page.getByRole('dialog', { name: '＋ 注文を追加' });
  const lines = dialog.getByTestId('order-line');
  await expect(lines).toHaveCount(1);
  await dialog.getByRole('button', { name: '明細を追加' }).click();
  await dialog.getByRole('button', { name: '明細を追加' }).click();
  await expect(lines).toHaveCount(3);

  await lines.nth(0).getByRole('combobox', { name: '商品', exact: true }).selectOption({ label: 'Logo Tee（¥1,000）' });
  await expect(lines.nth(0).getByLabel('単価', { exact: true })).toHaveValue('1000');
  await lines.nth(0).getByLabel('数量', { exact: true }).fill('2');
  // No product chosen: counted on screen, dropped at saving.
  await lines.nth(1).getByLabel('数量', { exact: true }).fill('3');
  await lines.nth(1).getByLabel('単価', { exact: true }).fill('500');
  // Quantity 0: dropped at saving.
  await lines.nth(2).getByRole('combobox', { name: '商品', exact: true }).selectOption({ label: 'Cap（¥2,500）' });
  await lines.nth(2).getByLabel('数量', { exact: true }).fill('0');
  await dialog.getByLabel('送料収入 (円)').fill('300');

  await expect(lines.nth(0)).toContainText('¥2,000');
  await expect(lines.nth(1)).toContainText('¥1,500');
  await expect(lines.nth(2)).toContainText('¥0');
  await expect(dialog.getByText('商品売上 ¥3,500 − 値引 ¥0 + 送料 ¥300')).toBeVisible();
  await expect(dialog.getByTestId('order-total')).toHaveText('合計 ¥3,800');

  await dialog.getByRole('button', { name: '注文を登録' }).click();
  await expect(dialog).toHaveCount(0);
  await expect(page.getByText('注文を登録しました')).toBeVisible();
  // The notification tells what was saved: the kept line and the shipping.
  await expect(page.getByText('#1 ・ ¥2,300')).toBeVisible();

  const { rows: orders } = await session.call<{ rows: StoredOrder[] }>('store.list', { list: 'orders' });
  expect(orders).toHaveLength(1);
  expect(orders[0]).toMatchObject({ orderNumber: '#1', shippingIncome: 300 });
  expect(orders[0].items).toEqual([
    expect.objectContaining({ productId: teeId, variant: '', quantity: 2, unitPrice: 1000 }),
  ]);
});

test('a common expense with manual ratios stores each typed ratio by product, a cleared box as 0', async ({ page }) => {
  const {
    session,
    ids: [capId, teeId, toteId],
  } = await openWithProducts(page, [
    { name: 'Cap', price: 2500 },
    { name: 'Logo Tee', price: 1000 },
    { name: 'Tote', price: 3000 },
  ]);
  await page.keyboard.press('Control+Shift+N');
  const dialog = page.getByRole('dialog', { name: '＋ 経費追加' });
  await dialog.getByLabel('金額 (円)').fill('30000');
  await dialog.getByRole('switch', { name: '共通経費' }).click();
  await dialog.getByLabel('按分方法').selectOption({ label: '商品ごとに手動' });
  await dialog.getByLabel('Logo Tee', { exact: true }).fill('60');
  await dialog.getByLabel('Cap', { exact: true }).fill('30');
  await dialog.getByLabel('Tote', { exact: true }).fill('10');
  await dialog.getByLabel('Tote', { exact: true }).fill('');
  await expect(dialog.getByText('金額: ¥30,000 ・ 商品ごとに手動')).toBeVisible();

  await dialog.getByRole('button', { name: '経費を登録' }).click();
  await expect(dialog).toHaveCount(0);
  await expect(page.getByText('経費を登録しました')).toBeVisible();

  const { rows: expenses } = await session.call<{ rows: Array<Record<string, unknown>> }>('store.list', {
    list: 'expenses',
  });
  expect(expenses).toEqual([
    expect.objectContaining({
      amount: 30000,
      isCommon: true,
      allocationMethod: 'manual',
      productId: null,
      allocationRatios: { [String(teeId)]: 60, [String(capId)]: 30, [String(toteId)]: 0 },
    }),
  ]);
});

test('a product image is copied into the images folder when picked and the product refers to the copy', async ({
  page,
}) => {
  const { session } = await openWithProducts(page, []);
  await page.evaluate(async () => {
    await window.__VELMORA_TEST__!.setMockFile!('/mock/picked/tee photo.PNG', 'png bytes');
    await window.__VELMORA_TEST__!.setMockOpenPath!('/mock/picked/tee photo.PNG');
  });
  await openQuickAdd(page, '商品を追加');
  const dialog = page.getByRole('dialog', { name: '＋ 商品追加' });
  await dialog.getByLabel('商品名').fill('Logo Tee');
  const beforePick = Date.now();
  await dialog.getByRole('button', { name: '画像を選択' }).click();
  await expect(dialog.getByRole('button', { name: '画像を変更' })).toBeVisible();
  const afterPick = Date.now();

  const files = await page.evaluate(async () => {
    const fs = await window.__VELMORA_TEST__!.getMemoryFs!();
    return [...fs.entries()].map(([path, bytes]) => [path, new TextDecoder().decode(bytes)]);
  });
  const images = files.filter(([path]) => path.startsWith('/mock/appdata/images/'));
  expect(images).toHaveLength(1);
  const [copy, bytes] = images[0];
  expect(bytes).toBe('png bytes');
  // Named by the time of the pick, the extension kept as picked.
  const [, millis] = /^\/mock\/appdata\/images\/product-(\d+)\.PNG$/.exec(copy) ?? [];
  expect(Number(millis)).toBeGreaterThanOrEqual(beforePick);
  expect(Number(millis)).toBeLessThanOrEqual(afterPick);

  await dialog.getByRole('button', { name: '登録', exact: true }).click();
  await expect(dialog).toHaveCount(0);
  await expect(page.getByText('商品を登録しました')).toBeVisible();
  expect(await session.call('repository.listProducts')).toEqual([
    expect.objectContaining({ name: 'Logo Tee', imagePath: copy }),
  ]);
});

const ENTRY_DIALOGS = [
  {
    menu: '売上を追加',
    title: '＋ 売上追加',
    save: '売上を登録',
    message: '商品を選択してください',
    fillIn: (dialog: Locator) =>
      dialog.getByRole('combobox', { name: '商品', exact: true }).selectOption({ label: 'Logo Tee（¥1,000）' }),
  },
  {
    menu: '注文を追加',
    title: '＋ 注文を追加',
    save: '注文を登録',
    message: '商品明細を1行以上入力してください',
    fillIn: (dialog: Locator) =>
      dialog.getByRole('combobox', { name: '商品', exact: true }).selectOption({ label: 'Logo Tee（¥1,000）' }),
  },
  {
    menu: '経費を追加',
    title: '＋ 経費追加',
    save: '経費を登録',
    message: '金額は1以上で入力してください',
    fillIn: (dialog: Locator) => dialog.getByLabel('金額 (円)').fill('5000'),
  },
  {
    menu: '商品を追加',
    title: '＋ 商品追加',
    save: '登録',
    message: '商品名は必須です',
    fillIn: (dialog: Locator) => dialog.getByLabel('商品名').fill('Cap'),
  },
];

for (const { menu, title, save, message, fillIn } of ENTRY_DIALOGS) {
  test(`${title}: an empty required field is named in the dialog; Escape or "キャンセル" closes it without writing`, async ({
    page,
  }) => {
    const { session } = await openWithProducts(page, [{ name: 'Logo Tee', price: 1000 }]);
    const written = { products: 1, orders: 0, expenses: 0 };
    await openQuickAdd(page, menu);
    const dialog = page.getByRole('dialog', { name: title });
    await dialog.getByRole('button', { name: save, exact: true }).click();
    await expect(dialog.getByRole('alert')).toHaveText(message);
    expect(await recordCounts(session)).toEqual(written);

    // Filled in so that it could be saved, then closed by Escape.
    await fillIn(dialog);
    await page.keyboard.press('Escape');
    await expect(page.getByRole('dialog')).toHaveCount(0);
    expect(await recordCounts(session)).toEqual(written);

    // Likewise by "キャンセル", the way out in the ghost look: no border, no background.
    await openQuickAdd(page, menu);
    await fillIn(dialog);
    const cancel = dialog.getByRole('button', { name: 'キャンセル' });
    await expect(cancel).toHaveCSS('border-top-width', '0px');
    await expect(cancel).toHaveCSS('background-color', 'rgba(0, 0, 0, 0)');
    await cancel.click();
    await expect(page.getByRole('dialog')).toHaveCount(0);
    expect(await recordCounts(session)).toEqual(written);
    expect(await session.call('repository.nextOrderNumber')).toBe('#1');
  });
}

test('at 1280 px the quick sale shows a long product choice ending in an ellipsis, whole on hover', async ({
  page,
}) => {
  await page.setViewportSize({ width: 1280, height: 820 });
  await openWithProducts(page, [{ name: 'VELMORA オーバーサイズ ロゴ スウェット パーカー', price: 128000 }]);
  await openQuickAdd(page, '売上を追加');
  const choice = page.getByRole('dialog', { name: '＋ 売上追加' }).getByRole('combobox', { name: '商品', exact: true });
  const full = 'VELMORA オーバーサイズ ロゴ スウェット パーカー（¥128,000）';
  await choice.selectOption({ label: full });
  await expect(choice).toHaveAttribute('title', full);
  await expect(choice).toHaveCSS('text-overflow', 'ellipsis');
  await expect(choice).toHaveCSS('white-space', 'nowrap');
});
