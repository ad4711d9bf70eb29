import type { Page } from '@playwright/test';
import { expect } from './fixtures';
import { dismissToast, openQuickAdd } from './entrySteps';

/** A product entered through the quick-add menu's dialog. */
export async function addProduct(page: Page, name: string, price: number) {
  await openQuickAdd(page, '商品を追加');
  await page.getByLabel('商品名').fill(name);
  await page.getByLabel('販売価格 (円)').fill(String(price));
  await page.getByRole('button', { name: '登録', exact: true }).click();
  await expect(page.getByRole('dialog')).toHaveCount(0);
  await dismissToast(page, '商品を登録しました');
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
