import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { dismissToast, walkSetupWizard } from './entrySteps';
import { answerNextQuestion, goTo } from './screenSteps';

async function addExpense(page: Page, amount: number, category: string, memo: string) {
  await page.keyboard.press('Control+Shift+N');
  const dialog = page.getByRole('dialog', { name: '＋ 経費追加' });
  await dialog.getByLabel('金額 (円)').fill(String(amount));
  await dialog.getByLabel('経費カテゴリー').selectOption({ label: category });
  await dialog.getByLabel('メモ').fill(memo);
  await dialog.getByRole('button', { name: '経費を登録' }).click();
  await expect(dialog).toHaveCount(0);
  await dismissToast(page, '経費を登録しました');
}

const totals = (page: Page) => page.getByLabel('経費の合計');

test('expenses with totals by kind, filters, the category manager and deletes', async ({ page }, testInfo) => {
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.goto('/');
  await walkSetupWizard(page);
  await goTo(page, '経費');
  await expect(page.getByText('経費データがありません')).toBeVisible();

  // A category of our own, through the manager; a repeated name and blanks are refused.
  await page.getByRole('button', { name: 'カテゴリー管理' }).click();
  const manager = page.getByRole('dialog', { name: '経費カテゴリー管理' });
  await manager.getByPlaceholder('例: ステッカー製造').fill('   ');
  await manager.getByRole('button', { name: '追加' }).click();
  await expect(manager.getByRole('alert')).toHaveText('カテゴリー名を入力してください');
  await manager.getByPlaceholder('例: ステッカー製造').fill('ステッカー製造');
  await manager.getByRole('button', { name: '追加' }).click();
  await expect(manager.getByRole('list', { name: '経費カテゴリー' })).toContainText('ステッカー製造変動費');
  await manager.getByPlaceholder('例: ステッカー製造').fill('ステッカー製造');
  await manager.getByRole('button', { name: '追加' }).click();
  await expect(manager.getByRole('alert')).toHaveText(
    'カテゴリーの保存に失敗しました（同名が既にある可能性があります）',
  );
  await expect(manager.getByPlaceholder('例: ステッカー製造')).toHaveValue('ステッカー製造');
  await manager.getByRole('button', { name: '広告を削除' }).click();
  await expect(page.getByText('初期カテゴリーは削除できません')).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(manager).toHaveCount(0);

  await addExpense(page, 12000, 'Shopify（固定費）', '月額プラン');
  await addExpense(page, 3000, 'ステッカー製造（変動費）', '試作');
  await addExpense(page, 500, 'その他（変動費）', '雑費');

  await expect(page.getByTestId('expense-count')).toHaveText('3件');
  await expect(totals(page)).toContainText('表示中の経費¥15,500');
  await expect(totals(page)).toContainText('固定費¥12,000');
  await expect(totals(page)).toContainText('変動費¥3,500');
  const rows = page.locator('tbody tr[data-index]');
  await expect(rows).toHaveCount(3);

  await page.screenshot({ path: testInfo.outputPath('expenses-light-1280.png'), fullPage: true });
  await page.evaluate(() => document.documentElement.classList.add('dark'));
  await page.setViewportSize({ width: 1024, height: 800 });
  await page.screenshot({ path: testInfo.outputPath('expenses-dark-1024.png'), fullPage: true });

  // The search finds a category name, though it is in no payee or memo.
  await page.getByLabel('検索').fill('shopify');
  await expect(rows).toHaveCount(1);
  await page.getByLabel('検索').fill('');

  // Deleting a used category turns its expense into "未分類".
  await page.getByRole('button', { name: 'カテゴリー管理' }).click();
  let question = answerNextQuestion(page, true);
  await manager.getByRole('button', { name: 'ステッカー製造を削除' }).click();
  expect(await question).toBe('カテゴリー「ステッカー製造」を削除しますか？既存の経費は「未分類」になります。');
  await expect(manager.getByRole('list', { name: '経費カテゴリー' })).not.toContainText('ステッカー製造');
  await page.keyboard.press('Escape');
  await expect(rows.filter({ hasText: '試作' })).toContainText('未分類');
  // An expense without a category counts in the total only, and either kind leaves it out.
  await expect(totals(page)).toContainText('表示中の経費¥15,500');
  await expect(totals(page)).toContainText('変動費¥500');
  await page.getByLabel('種別', { exact: true }).selectOption({ label: '変動費' });
  await expect(rows).toHaveCount(1);
  await expect(rows.first()).toContainText('雑費');
  await page.getByLabel('種別', { exact: true }).selectOption({ label: '全種別' });

  // No keeps the expense; yes deletes it.
  const target = rows.filter({ hasText: '雑費' });
  question = answerNextQuestion(page, false);
  await target.getByRole('button', { name: '削除' }).click();
  expect(await question).toBe('この経費を削除しますか？');
  await expect(rows).toHaveCount(3);
  question = answerNextQuestion(page, true);
  await target.getByRole('button', { name: '削除' }).click();
  await question;
  await expect(page.getByText('経費を削除しました')).toBeVisible();
  await expect(rows).toHaveCount(2);
  await expect(totals(page)).toContainText('表示中の経費¥15,000');
});
