import type { Page } from '@playwright/test';
import { expect } from './fixtures';

/**
 * Clicks a notification away: it sits over the corner where the dialogs keep their buttons. It
 * also leaves by itself 8 s after it appeared, which a slow machine may reach before the click.
 */
export async function dismissToast(page: Page, title: string) {
  const toast = page.getByText(title);
  await expect(async () => {
    if ((await toast.count()) > 0) await toast.click({ timeout: 1_000 });
    await expect(toast).toHaveCount(0, { timeout: 1_000 });
  }).toPass();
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
