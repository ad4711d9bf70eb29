import { expect, test } from './fixtures';
import { walkSetupWizard } from './entrySteps';
import { addOrder, addProduct, answerNextQuestion, goTo } from './screenSteps';

test('orders entered through the dialog: cards, filters, search, edit and delete', async ({ page }, testInfo) => {
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.goto('/');
  await walkSetupWizard(page);
  await addProduct(page, 'Logo Tee', 1500);
  await addProduct(page, 'Sticker', 800);
  await addOrder(page, {
    customer: '山田',
    memo: 'ギフト包装',
    discount: 300,
    shipping: 500,
    lines: [
      ['Logo Tee（¥1,500）', 2],
      ['Sticker（¥800）', 1],
    ],
  });
  await addOrder(page, { status: 'キャンセル', discount: 300, shipping: 500, lines: [['Sticker（¥800）', 3]] });

  await goTo(page, '注文', true);
  const cards = page.locator('article');
  await expect(page.getByTestId('order-count')).toHaveText('2件');
  const first = page.getByRole('article', { name: '注文 #1' });
  await expect(first).toContainText('Logo Tee × 2');
  await expect(first).toContainText('¥3,000');
  await expect(first).toContainText('値引 ¥300 ・ 送料 ¥500 ・ 手数料 ¥0');
  await expect(first.getByTestId('order-total')).toHaveText('¥4,000');
  await expect(first).toContainText('・ 山田');
  await expect(page.getByRole('article', { name: '注文 #2' })).toContainText('キャンセル');
  await expect(page.getByRole('article', { name: '注文 #2' })).not.toContainText('・ 山田');

  await page.screenshot({ path: testInfo.outputPath('orders-light-1280.png'), fullPage: true });
  await page.evaluate(() => document.documentElement.classList.add('dark'));
  await page.setViewportSize({ width: 1024, height: 800 });
  await page.screenshot({ path: testInfo.outputPath('orders-dark-1024.png'), fullPage: true });

  // The status filter, then a search by a word of the memo; odd characters find nothing and fail nothing.
  await page.getByLabel('ステータス').selectOption({ label: 'キャンセル' });
  await expect(cards).toHaveCount(1);
  await expect(cards.first()).toHaveAttribute('aria-label', '注文 #2');
  await page.getByLabel('ステータス').selectOption({ label: '全ステータス' });
  await page.getByLabel('検索').fill('ギフト');
  await expect(cards).toHaveCount(1);
  await page.getByLabel('検索').fill(`%_\\' "😀`);
  await expect(page.getByText('注文がありません')).toBeVisible();
  await page.getByLabel('検索').fill('');
  await expect(cards).toHaveCount(2);

  // Edit through the order dialog.
  await first.getByRole('button', { name: '編集' }).click();
  const edit = page.getByRole('dialog', { name: '注文 #1 を編集' });
  await edit.getByLabel('送料収入 (円)').fill('700');
  await edit.getByRole('button', { name: '保存' }).click();
  await expect(edit).toHaveCount(0);
  await expect(first.getByTestId('order-total')).toHaveText('¥4,200');

  // No keeps the order; yes deletes it.
  let question = answerNextQuestion(page, false);
  await first.getByRole('button', { name: '削除' }).click();
  expect(await question).toBe('注文 #1 を削除しますか？この操作は元に戻せません。');
  await expect(first).toBeVisible();
  question = answerNextQuestion(page, true);
  await first.getByRole('button', { name: '削除' }).click();
  await question;
  await expect(page.getByText('注文を削除しました')).toBeVisible();
  await expect(first).toHaveCount(0);
  await expect(page.getByTestId('order-count')).toHaveText('1件');
});
