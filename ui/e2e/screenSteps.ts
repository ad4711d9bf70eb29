import type { Page } from '@playwright/test';
import { expect } from './fixtures';
import { dismissToast, openQuickAdd } from './entrySteps';

/** A product entered through the quick-add menu's dialog. */
export async function addProduct(page: Page, name: string, price: number, sku?: string) {
  await openQuickAdd(page, '商品を追加');
  await page.getByLabel('商品名').fill(name);
  if (sku) await page.getByLabel('SKU').fill(sku);
  await page.getByLabel('販売価格 (円)').fill(String(price));
  await page.getByRole('button', { name: '登録', exact: true }).click();
  await expect(page.getByRole('dialog')).toHaveCount(0);
  await dismissToast(page, '商品を登録しました');
}

/** A quick sale of one product, through its dialog. */
export async function addSale(page: Page, product: string, quantity: number) {
  await page.keyboard.press('Control+n');
  const dialog = page.getByRole('dialog', { name: '＋ 売上追加' });
  await dialog.getByLabel('商品').selectOption({ label: product });
  await dialog.getByLabel('数量').fill(String(quantity));
  await dialog.getByRole('button', { name: '売上を登録' }).click();
  await expect(dialog).toHaveCount(0);
  await dismissToast(page, '売上を登録しました');
}

/**
 * Shows the page in a colour scheme once the switch has settled: the theme class is on (or off) the
 * root and the colour transitions it started have ended, so a screenshot shows the scheme's colours
 * rather than a blend on the way to them.
 */
export async function showColourScheme(page: Page, scheme: 'light' | 'dark') {
  await page.emulateMedia({ colorScheme: scheme });
  await expect(page.locator('html')).toHaveClass(scheme === 'dark' ? /\bdark\b/ : /^(?!.*\bdark\b)/);
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a instanceof CSSTransition)
        .map((a) => a.finished.catch(() => undefined)),
    ),
  );
}

/** Opens a page through the sidebar; a gated page asks first and is answered yes. */
export async function goTo(page: Page, label: string, gated = false) {
  await page.locator('nav').getByRole('button', { name: label, exact: true }).click();
  if (gated) {
    const gate = page.getByRole('dialog', { name: 'ページはロックされています' });
    await expect(gate).toContainText(`「${label}」ページは現在ロックされています。`);
    await gate.getByRole('button', { name: 'はい' }).click();
  }
  await expect(page.getByRole('heading', { level: 1 })).toHaveText(label);
}

/** Answers the next yes/no question of the page. */
export function answerNextQuestion(page: Page, yes: boolean): Promise<string> {
  return new Promise((resolve) => {
    page.once('dialog', (dialog) => {
      resolve(dialog.message());
      void (yes ? dialog.accept() : dialog.dismiss());
    });
  });
}

export interface OrderEntry {
  customer?: string;
  memo?: string;
  status?: string;
  channel?: string;
  discount?: number;
  shipping?: number;
  fee?: number;
  /** Product option label and quantity, one per line. */
  lines: [string, number][];
}

/** An order entered through the quick-add menu's order dialog. */
export async function addOrder(page: Page, order: OrderEntry) {
  await openQuickAdd(page, '注文を追加');
  const dialog = page.getByRole('dialog', { name: '＋ 注文を追加' });
  const lines = dialog.getByTestId('order-line');
  for (let i = 0; i < order.lines.length; i++) {
    if (i > 0) await dialog.getByRole('button', { name: '明細を追加' }).click();
    await lines.nth(i).getByRole('combobox', { name: '商品', exact: true }).selectOption({ label: order.lines[i][0] });
    await lines.nth(i).getByLabel('数量', { exact: true }).fill(String(order.lines[i][1]));
  }
  if (order.status) await dialog.getByLabel('ステータス').selectOption({ label: order.status });
  if (order.channel) await dialog.getByLabel('販売チャネル').selectOption({ label: order.channel });
  if (order.customer) await dialog.getByLabel('顧客名 (任意)').fill(order.customer);
  if (order.memo) await dialog.getByLabel('メモ').fill(order.memo);
  if (order.discount !== undefined) await dialog.getByLabel('値引 (円)').fill(String(order.discount));
  if (order.shipping !== undefined) await dialog.getByLabel('送料収入 (円)').fill(String(order.shipping));
  if (order.fee !== undefined) await dialog.getByLabel('決済手数料 (円)').fill(String(order.fee));
  await dialog.getByRole('button', { name: '注文を登録' }).click();
  await expect(dialog).toHaveCount(0);
  await dismissToast(page, '注文を登録しました');
}
