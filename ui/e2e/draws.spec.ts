import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { tapPageSession } from './bridge';
import { dismissToast, openQuickAdd, walkSetupWizard } from './entrySteps';
import { showColourScheme } from './screenSteps';

const tile = (page: Page, label: string) => page.locator('div.rounded-2xl').filter({ hasText: label }).last();
const drawDialog = (page: Page, name = 'ねん出を記録') => page.getByRole('dialog', { name });

/** A product of 10,000 yen without costs sold three times: this month's profit is 30,000. */
async function sellThirtyThousand(page: Page) {
  await openQuickAdd(page, '商品を追加');
  await page.getByLabel('商品名').fill('Bag');
  await page.getByLabel('販売価格 (円)').fill('10000');
  await page.getByRole('button', { name: '登録', exact: true }).click();
  await expect(page.getByRole('dialog')).toHaveCount(0);
  await dismissToast(page, '商品を登録しました');
  await page.keyboard.press('Control+n');
  const sale = page.getByRole('dialog', { name: '＋ 売上追加' });
  await sale.getByLabel('商品').selectOption({ label: 'Bag（¥10,000）' });
  await sale.getByLabel('数量').fill('3');
  await sale.getByRole('button', { name: '売上を登録' }).click();
  await expect(sale).toHaveCount(0);
  await dismissToast(page, '売上を登録しました');
}

async function openDraws(page: Page) {
  await page.locator('nav').getByRole('button', { name: 'ねん出', exact: true }).click();
  await expect(page.getByRole('heading', { level: 1, name: 'ねん出管理' })).toBeVisible();
}

async function record(page: Page, kind: 'ねん出（引出）' | '返済（戻入）', amount: string) {
  await page.getByRole('button', { name: 'ねん出を記録' }).first().click();
  const dialog = drawDialog(page);
  await dialog.getByLabel('種別').selectOption({ label: kind });
  await dialog.getByLabel('金額（円）').fill(amount);
  await dialog.getByRole('button', { name: '保存', exact: true }).click();
}

test('draws and a repayment against a monthly plan: tiles, plan line, tables and the plan kept', async ({
  page,
}, testInfo) => {
  await page.goto('/');
  await walkSetupWizard(page);
  await sellThirtyThousand(page);
  await openDraws(page);

  await expect(page.getByText('ねん出の記録がありません')).toBeVisible();
  await expect(page.getByText('0件')).toBeVisible();
  await expect(tile(page, '年度累計利益')).toContainText('¥30,000');

  // The plan: typed with a fraction, stored as whole yen.
  const planField = page.getByLabel('計画額（円/月）');
  await planField.fill('10000.9');
  await page.getByRole('button', { name: '保存', exact: true }).click();
  await dismissToast(page, 'ねん出計画を保存しました');
  await expect(planField).toHaveAttribute('placeholder', '10000');

  // A fractional amount is refused by the core and nothing is written.
  await page.getByRole('button', { name: 'ねん出を記録' }).first().click();
  await drawDialog(page).getByLabel('金額（円）').fill('1.5');
  await drawDialog(page).getByRole('button', { name: '保存', exact: true }).click();
  await expect(page.getByText('金額は整数で入力してください')).toBeVisible();
  await expect(drawDialog(page)).toBeVisible();
  await drawDialog(page).getByLabel('金額（円）').fill('0');
  await drawDialog(page).getByRole('button', { name: '保存', exact: true }).click();
  await expect(page.getByText('金額は1円以上で入力してください')).toBeVisible();
  await drawDialog(page).getByRole('button', { name: 'キャンセル' }).click();
  await expect(page.getByText('0件')).toBeVisible();

  await record(page, 'ねん出（引出）', '20000');
  await dismissToast(page, 'ねん出を記録しました');
  await record(page, '返済（戻入）', '5000');
  await dismissToast(page, 'ねん出を記録しました');

  await expect(page.getByText('2件')).toBeVisible();
  await expect(tile(page, '累計ねん出（ネット）')).toContainText('¥15,000');
  await expect(tile(page, '累計ねん出（ネット）')).toContainText('ねん出 ¥20,000 / 返済 ¥5,000');
  await expect(page.getByTestId('draw-balance-tile')).toContainText('残り ¥15,000 までねん出可能です');
  await expect(page.getByTestId('draw-plan-line')).toContainText('に対して実績 ¥15,000');
  const repayRow = page.getByTestId('draw-row').filter({ hasText: '返済（戻入）' });
  await expect(repayRow).toContainText('▲5,000');
  const month = page.getByTestId('draw-monthly-table').locator('tbody tr');
  await expect(month).toHaveCount(1);
  await expect(month).toContainText('15,000');

  // Beyond the profit: the third tile turns red with the advice to repay.
  await record(page, 'ねん出（引出）', '40000');
  await dismissToast(page, 'ねん出を記録しました');
  await expect(page.getByTestId('draw-balance-tile')).toContainText('-¥25,000');
  await expect(page.getByTestId('draw-balance-tile')).toContainText(
    '利益を超えて引き出しています。返済を検討してください',
  );
  await expect(page.getByTestId('draw-plan-line')).toContainText('超過');

  await page.screenshot({ path: testInfo.outputPath('draws-light-1280.png'), fullPage: true });
  await showColourScheme(page, 'dark');
  await page.setViewportSize({ width: 1024, height: 800 });
  await page.screenshot({ path: testInfo.outputPath('draws-dark-1024.png'), fullPage: true });

  // Focusing the field brings the stored plan into it.
  await planField.focus();
  await expect(planField).toHaveValue('10000');

  // An empty field saves 0, which removes the plan, even when it was never touched.
  // (Leaving the page and coming back empties the field: a reload would start a new session.)
  await page.locator('nav').getByRole('button', { name: 'ダッシュボード', exact: true }).click();
  await openDraws(page);
  await expect(planField).toHaveValue('');
  await expect(planField).toHaveAttribute('placeholder', '10000');
  await page.getByRole('button', { name: '保存', exact: true }).click();
  await dismissToast(page, 'ねん出計画を保存しました');
  await expect(page.getByTestId('draw-plan-line')).toHaveCount(0);
  await expect(planField).toHaveAttribute('placeholder', '例: 300000');
  await expect(month.locator('td').last()).toHaveText('-');
});

test('a record is edited keeping a method of another device, and deleted only after yes', async ({ page }) => {
  const session = await tapPageSession(page);
  await page.goto('/');
  await walkSetupWizard(page);
  await session.call('repository.createDraw', {
    input: { drawDate: '2026-01-05', kind: 'draw', amount: 7000, method: '小切手', note: '旧端末' },
  });
  await session.call('store.refreshDraws');
  await openDraws(page);
  const row = page.getByTestId('draw-row');
  await expect(row).toContainText('小切手');

  await row.getByRole('button', { name: '編集' }).click();
  const dialog = drawDialog(page, '記録を編集');
  await expect(dialog.getByLabel('出金方法')).toHaveValue('小切手');
  await dialog.getByLabel('金額（円）').fill('8000');
  await dialog.getByRole('button', { name: '保存', exact: true }).click();
  await dismissToast(page, '記録を更新しました');
  await expect(row).toContainText('¥8,000');
  await expect(row).toContainText('小切手');

  let question = '';
  page.once('dialog', (box) => {
    question = box.message();
    void box.dismiss();
  });
  await row.getByRole('button', { name: '削除' }).click();
  await expect.poll(() => question).toBe('2026/01/05 の記録を削除しますか？');
  await expect(row).toHaveCount(1);

  page.once('dialog', (box) => void box.accept());
  await row.getByRole('button', { name: '削除' }).click();
  await dismissToast(page, '記録を削除しました');
  await expect(row).toHaveCount(0);
  await expect(page.getByText('ねん出の記録がありません')).toBeVisible();
});
