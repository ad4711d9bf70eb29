import { expect, test } from './fixtures';
import { walkSetupWizard } from './entrySteps';
import { addOrder, addProduct, addSale, goTo } from './screenSteps';

test('the dashboard and the orders screen of the desktop window show records written through the dialogs', async ({
  desktop,
}) => {
  const { page } = desktop;
  await walkSetupWizard(page);
  await addProduct(page, 'Logo Tee', 1500);
  await addSale(page, 'Logo Tee（¥1,500）', 2);
  await addOrder(page, {
    customer: '山田 花子',
    discount: 200,
    shipping: 500,
    fee: 100,
    lines: [['Logo Tee（¥1,500）', 1]],
  });

  await goTo(page, 'ダッシュボード');
  await expect(page.getByText('2件の注文データに基づくリアルタイム損益')).toBeVisible();
  // 3,000 + 1,500 - 200 + 500
  await expect(page.getByLabel('主要指標')).toContainText('総売上¥4,800');
  await expect(page.getByLabel('今月')).toContainText('今月売上¥4,800');

  await goTo(page, '注文', true);
  await expect(page.getByTestId('order-count')).toHaveText('2件');
  const second = page.getByRole('article', { name: '注文 #2' });
  await expect(second).toContainText('山田 花子');
  await expect(second).toContainText('値引 ¥200 ・ 送料 ¥500 ・ 手数料 ¥100');
  await page.getByLabel('検索').fill('山田');
  await expect(page.locator('article')).toHaveCount(1);
});
