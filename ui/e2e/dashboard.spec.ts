import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { dismissToast, walkSetupWizard } from './entrySteps';
import { addProduct, addSale, showColourScheme } from './screenSteps';

const heading = (page: Page) => page.getByRole('heading', { level: 1 });
const statCard = (page: Page, label: string) =>
  page.getByLabel('主要指標').locator('div.rounded-2xl').filter({ hasText: label });
const monthCard = (page: Page, label: string) => page.getByLabel('今月').locator('div.rounded-2xl').filter({ hasText: label });

async function addExpense(page: Page, amount: number) {
  await page.keyboard.press('Control+Shift+N');
  const dialog = page.getByRole('dialog', { name: '＋ 経費追加' });
  await dialog.getByLabel('金額 (円)').fill(String(amount));
  await dialog.getByRole('button', { name: '経費を登録' }).click();
  await expect(dialog).toHaveCount(0);
  await dismissToast(page, '経費を登録しました');
}

test('an empty shop: zeros, no changes, and every empty state', async ({ page }) => {
  await page.goto('/');
  await walkSetupWizard(page);
  await expect(page.getByText('0件の注文データに基づくリアルタイム損益')).toBeVisible();
  await expect(statCard(page, '総売上')).toContainText('¥0');
  await expect(monthCard(page, '今月売上')).toContainText('前月比 —');
  await expect(page.getByText('ねん出の記録はありません。', { exact: false })).toBeVisible();
  await expect(page.getByText('期間内のデータがありません')).toBeVisible();
  await expect(page.getByText('まだデータがありません')).toBeVisible();
  await expect(page.getByText('経費がまだありません')).toBeVisible();
});

test('records entered through the dialogs appear in every figure; the range and measure redraw them', async ({ page }, testInfo) => {
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.goto('/');
  await walkSetupWizard(page);
  await addProduct(page, 'Logo Tee', 1000);
  await addProduct(page, 'Canvas Tote', 3000);
  await addSale(page, 'Logo Tee（¥1,000）', 5);
  await addSale(page, 'Canvas Tote（¥3,000）', 1);
  await addExpense(page, 1200);

  await expect(page.getByText('2件の注文データに基づくリアルタイム損益')).toBeVisible();
  await expect(statCard(page, '総売上')).toContainText('¥8,000');
  await expect(statCard(page, '総経費')).toContainText('¥1,200');
  await expect(statCard(page, '純利益')).toContainText('¥6,800');
  await expect(monthCard(page, '今月売上')).toContainText('¥8,000');

  // By profit, Logo Tee (5,000) leads; by quantity too; the place numbers run 1, 2.
  const ranking = page.getByRole('list', { name: '商品別利益ランキング' }).getByRole('listitem');
  await expect(ranking).toHaveCount(2);
  await expect(ranking.nth(0)).toContainText('Logo Tee');
  await expect(ranking.nth(0)).toContainText('¥5,000 売上 ・ ¥0 原価 ・ 5個');
  const measures = page.getByRole('group').filter({ hasText: '利益額' });
  await measures.getByRole('button', { name: '販売数' }).click();
  await expect(measures.getByRole('button', { name: '販売数' })).toHaveAttribute('aria-pressed', 'true');
  await expect(ranking.nth(0)).toContainText('Logo Tee');
  await expect(ranking.nth(1)).toContainText('Canvas Tote');

  await expect(page.getByRole('list', { name: '経費内訳' })).toContainText('100% · ¥1,200');
  await expect(page.locator('.recharts-bar-rectangle path').first()).toBeVisible();

  await page.getByRole('button', { name: '全期間' }).click();
  await expect(page.getByText('利益の流れ（期間: 全期間）')).toBeVisible();

  // The range buttons' colour change has settled before the picture is taken.
  await showColourScheme(page, 'light');
  await page.screenshot({ path: testInfo.outputPath('dashboard-light-1280.png'), fullPage: true });
  await showColourScheme(page, 'dark');
  await page.setViewportSize({ width: 1024, height: 900 });
  await page.screenshot({ path: testInfo.outputPath('dashboard-dark-1024.png'), fullPage: true });

  // A product row opens its product's detail; the way to the orders asks first (a gated page).
  await ranking.nth(0).getByRole('button').click();
  await expect(heading(page)).toHaveText('Logo Tee');
});

test('the way to the orders asks first; the exports tell how they ended', async ({ page }) => {
  await page.goto('/');
  await walkSetupWizard(page);
  await page.getByRole('button', { name: '注文を見る' }).click();
  const gate = page.getByRole('dialog', { name: 'ページはロックされています' });
  await gate.getByRole('button', { name: 'いいえ' }).click();
  await expect(heading(page)).toHaveText('ダッシュボード');

  await page.getByRole('button', { name: 'Excel' }).click();
  await expect(page.getByText(/ファイルを保存しました|ファイルの保存に失敗しました/)).toBeVisible();
  await expect(page.getByRole('button', { name: 'Excel' })).toBeEnabled();

  await page.getByRole('button', { name: '注文を見る' }).click();
  await gate.getByRole('button', { name: 'はい' }).click();
  await expect(heading(page)).toHaveText('注文');
});
