import type { Locator, Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { dismissToast, walkSetupWizard } from './entrySteps';
import { goTo } from './screenSteps';

test.beforeEach(async ({ page }) => {
  await page.goto('/');
  await walkSetupWizard(page);
});

const focusedInside = (dialog: Locator) => dialog.evaluate((element) => element.contains(document.activeElement));
const focusedLabel = (page: Page) =>
  page.evaluate(() => {
    const element = document.activeElement as HTMLElement | null;
    return element?.getAttribute('aria-label') ?? element?.textContent?.trim() ?? '';
  });

test('Tab and Shift+Tab stay in the open dialog, and the page behind is hidden', async ({ page }) => {
  await page.keyboard.press('Control+n');
  const dialog = page.getByRole('dialog', { name: '＋ 売上追加' });
  await expect(dialog.getByLabel('日付')).toBeFocused();
  // The sidebar and the page's buttons are out of reach of the keyboard and of screen readers.
  await expect(page.getByRole('navigation')).toHaveCount(0);
  await expect(page.getByRole('button', { name: 'クイック登録' })).toHaveCount(0);

  // More presses than the dialog has controls: focus comes round inside it, both ways.
  const seen = new Set<string>();
  for (const key of ['Tab', 'Shift+Tab']) {
    for (let press = 0; press < 20; press++) {
      await page.keyboard.press(key);
      expect(await focusedInside(dialog), `${key} #${press + 1}`).toBe(true);
      seen.add(await focusedLabel(page));
    }
  }
  expect(seen).toContain('閉じる');
  expect(seen).toContain('売上を登録');
});

test('focus opens inside the dialog and returns to the control that opened it', async ({ page }) => {
  const quickAdd = page.getByRole('button', { name: 'クイック登録' });
  await quickAdd.click();
  await page.getByRole('menuitem', { name: '注文を追加' }).click();
  const order = page.getByRole('dialog', { name: '＋ 注文を追加' });
  await expect(order.getByLabel('日付')).toBeFocused();
  await page.keyboard.press('Escape');
  await expect(order).toHaveCount(0);
  await expect(quickAdd).toBeFocused();

  await goTo(page, '経費');
  const manage = page.getByRole('button', { name: 'カテゴリー管理' });
  await manage.click();
  const categories = page.getByRole('dialog', { name: '経費カテゴリー管理' });
  expect(await focusedInside(categories)).toBe(true);
  await categories.getByRole('button', { name: '閉じる' }).click();
  await expect(categories).toHaveCount(0);
  await expect(manage).toBeFocused();

  // The amount box is the one the expense dialog opens on.
  await page.getByRole('button', { name: '経費追加' }).click();
  const expense = page.getByRole('dialog', { name: '＋ 経費追加' });
  await expect(expense.getByLabel('金額 (円)')).toBeFocused();
  await expense.getByRole('button', { name: 'キャンセル' }).click();
  await expect(page.getByRole('button', { name: '経費追加' })).toBeFocused();
});

test('Enter in a one-line box saves; in the memo, or while a composition is open, it does not', async ({ page }) => {
  const quickAdd = page.getByRole('button', { name: 'クイック登録' });
  await quickAdd.click();
  await page.getByRole('menuitem', { name: '商品を追加' }).click();
  const dialog = page.getByRole('dialog', { name: '＋ 商品追加' });
  const name = dialog.getByLabel('商品名');
  await expect(name).toBeFocused();

  // Enter that commits a kana-to-kanji conversion arrives as a composing key (keyCode 229); a
  // save of the empty form would show the name's message.
  await name.evaluate((element) => {
    element.dispatchEvent(
      new KeyboardEvent('keydown', { key: 'Enter', keyCode: 229, isComposing: true, bubbles: true }),
    );
  });
  const memo = dialog.getByLabel('メモ');
  await memo.fill('一行目');
  await memo.press('Enter');
  await expect(memo).toHaveValue('一行目\n');
  await expect(dialog.getByRole('alert')).toHaveCount(0);

  await name.press('Enter');
  await expect(dialog.getByRole('alert')).toHaveText('商品名は必須です');

  await name.fill('ロゴT');
  await dialog.getByLabel('販売価格 (円)').fill('2500');
  await dialog.getByLabel('販売価格 (円)').press('Enter');
  await expect(dialog).toHaveCount(0);
  await dismissToast(page, '商品を登録しました');
  await goTo(page, '商品');
  await expect(page.getByTestId('product-card').filter({ hasText: 'ロゴT' })).toHaveCount(1);
});

test('the quick-entry menu answers the arrow keys, Home, End, Enter and Escape', async ({ page }) => {
  const quickAdd = page.getByRole('button', { name: 'クイック登録' });
  await quickAdd.focus();
  await page.keyboard.press('Enter');
  const item = (label: string) => page.getByRole('menuitem', { name: label });
  await expect(item('売上を追加')).toBeFocused();

  const steps: [string, string][] = [
    ['ArrowDown', '経費を追加'],
    ['ArrowDown', '商品を追加'],
    ['ArrowUp', '経費を追加'],
    ['End', '注文を追加'],
    ['Home', '売上を追加'],
  ];
  for (const [key, label] of steps) {
    await page.keyboard.press(key);
    await expect(item(label), key).toBeFocused();
  }
  await page.keyboard.press('Escape');
  await expect(page.getByRole('menu')).toHaveCount(0);
  await expect(quickAdd).toBeFocused();

  await page.keyboard.press('ArrowDown');
  await expect(item('売上を追加')).toBeFocused();
  await page.keyboard.press('End');
  await expect(item('注文を追加')).toBeFocused();
  await page.keyboard.press('Enter');
  const order = page.getByRole('dialog', { name: '＋ 注文を追加' });
  await expect(order).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(order).toHaveCount(0);
  await expect(quickAdd).toBeFocused();
});
