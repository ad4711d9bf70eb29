import type { Page } from '@playwright/test';
import { expect } from './fixtures';

/** Clicks a notification away: it sits over the corner where the dialogs keep their buttons. */
export async function dismissToast(page: Page, title: string) {
  await page.getByText(title).click();
  await expect(page.getByText(title)).toHaveCount(0);
}

/** Runs through the setup wizard of a page already on its first step, with the defaults. */
export async function walkSetupWizard(page: Page) {
  await expect(page.getByRole('heading', { name: 'ようこそ' })).toBeVisible();
  for (let step = 0; step < 4; step++) await page.getByRole('button', { name: '次へ' }).click();
  await page.getByRole('button', { name: '開始する' }).click();
  await expect(page.getByRole('heading', { name: 'ダッシュボード' })).toBeVisible();
  await dismissToast(page, 'セットアップが完了しました');
}

/** Opens an entry dialog from the quick-entry menu by the menu item's label. */
export async function openQuickAdd(page: Page, item: string) {
  await page.getByRole('button', { name: 'クイック登録' }).click();
  await page.getByRole('menuitem', { name: item }).click();
}
