import { expect, test } from './fixtures';
import type { Page } from '@playwright/test';

/** Clicks a notification away: it sits over the corner where the dialogs keep their buttons. */
async function dismissToast(page: Page, title: string) {
  await page.getByText(title).click();
  await expect(page.getByText(title)).toHaveCount(0);
}

/** A fresh session starts in the setup wizard; runs through it with the defaults. */
async function completeSetup(page: Page) {
  await page.goto('/');
  await expect(page.getByRole('heading', { name: 'ようこそ' })).toBeVisible();
  for (let step = 0; step < 4; step++) await page.getByRole('button', { name: '次へ' }).click();
  await page.getByRole('button', { name: '開始する' }).click();
  await expect(page.getByRole('heading', { name: 'ダッシュボード' })).toBeVisible();
  await dismissToast(page, 'セットアップが完了しました');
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
  await page.getByRole('button', { name: 'クイック登録' }).click();
  await page.getByRole('menuitem', { name: '商品を追加' }).click();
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
  await page.getByRole('button', { name: 'クイック登録' }).click();
  await page.getByRole('menuitem', { name: '商品を追加' }).click();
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
