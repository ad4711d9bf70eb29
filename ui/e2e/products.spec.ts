import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { tapPageSession } from './bridge';
import { walkSetupWizard } from './entrySteps';
import { productInput } from './records';
import { showColourScheme } from './screenSteps';

const card = (page: Page, name: string) => page.getByTestId('product-card').filter({ hasText: name });

test('product cards: figures from the core, search, empty states and the way to a detail', async ({
  page,
}, testInfo) => {
  const session = await tapPageSession(page);
  await page.goto('/');
  await walkSetupWizard(page);
  await page.locator('nav').getByRole('button', { name: '商品', exact: true }).click();
  await expect(page.getByText('商品がまだ登録されていません')).toBeVisible();
  await page.getByLabel('商品を検索').fill('x');
  await expect(page.getByText('該当する商品がありません')).toBeVisible();
  await expect(page.getByRole('button', { name: '商品を登録' })).toHaveCount(0);
  await page.getByLabel('商品を検索').fill('');

  const tee = await session.call<number>('repository.createProduct', {
    input: productInput({ name: 'Logo Tee', price: 3000 }),
  });
  await session.call('repository.replaceCostItems', { productId: tee, items: [{ label: '本体', unitAmount: 1200 }] });
  const cap = await session.call<number>('repository.createProduct', {
    input: productInput({ name: 'Cap', price: 0, size: 'TEEN', category: '帽子', isActive: false }),
  });
  await session.call('repository.replaceCostItems', { productId: cap, items: [{ label: '本体', unitAmount: 500 }] });
  await session.call<number>('repository.createProduct', { input: productInput({ name: 'Mug', price: 1500 }) });
  await session.call('store.refresh');

  await expect(page.getByTestId('product-card')).toHaveCount(3);
  await expect(card(page, 'Logo Tee')).toContainText('原価 ¥1,200 ・ 0個販売');
  await expect(card(page, 'Logo Tee')).toContainText('1個あたり ¥1,800');
  await expect(card(page, 'Logo Tee')).toContainText('60.00%');
  await expect(card(page, 'Logo Tee')).toContainText('販売中');
  await expect(card(page, 'Logo Tee')).toContainText('VEL');
  // A price of 0: a negative margin in red and a rate of 0.
  await expect(card(page, 'Cap')).toContainText('無効');
  await expect(card(page, 'Cap')).toContainText('0.00%');
  await expect(card(page, 'Cap').getByText('1個あたり -¥500')).toHaveClass(/text-red-600/);
  await expect(card(page, 'Cap')).toContainText('帽子 ・ TEEN');
  await expect(card(page, 'Mug')).toContainText('未分類');

  await page.screenshot({ path: testInfo.outputPath('products-light-1280.png'), fullPage: true });
  await showColourScheme(page, 'dark');
  await page.setViewportSize({ width: 1024, height: 800 });
  await page.screenshot({ path: testInfo.outputPath('products-dark-1024.png'), fullPage: true });

  // The search reads name, size and the other codes in any case; blanks alone show all.
  await page.getByLabel('商品を検索').fill('  tee ');
  await expect(page.getByTestId('product-card')).toHaveCount(2);
  await page.getByLabel('商品を検索').fill('   ');
  await expect(page.getByTestId('product-card')).toHaveCount(3);

  // A click opens the product's detail in place of the list.
  await card(page, 'Mug').click();
  await expect(page.getByLabel('商品を検索')).toHaveCount(0);
});

test('a grid of 500 products draws the rows in view, scrolls to the last card and narrows with a search', async ({
  page,
}, testInfo) => {
  test.setTimeout(120_000);
  const session = await tapPageSession(page);
  await page.goto('/');
  await walkSetupWizard(page);
  for (let n = 1; n <= 500; n++) {
    await session.call('repository.createProduct', {
      input: productInput({ name: `商品 ${String(n).padStart(4, '0')}`, price: 1000 + n, sku: `SKU-${n}` }),
    });
  }
  await session.call('store.refresh');
  await page.locator('nav').getByRole('button', { name: '商品', exact: true }).click();
  const cards = page.getByTestId('product-card');
  await expect(cards.first()).toContainText('商品 0001');

  // Rows of cards: three a row on a window of 1,280 px, two on a narrower one.
  const tops = async () =>
    cards.evaluateAll((all) => all.slice(0, 3).map((card) => Math.round(card.getBoundingClientRect().top)));
  await page.setViewportSize({ width: 1280, height: 800 });
  await expect.poll(async () => new Set(await tops()).size).toBe(1);
  await page.screenshot({ path: testInfo.outputPath('products-grid-light-1280.png') });
  await showColourScheme(page, 'dark');
  await page.setViewportSize({ width: 1024, height: 800 });
  await expect.poll(async () => new Set(await tops()).size).toBe(2);
  await page.screenshot({ path: testInfo.outputPath('products-grid-dark-1024.png') });

  // Only the rows near the view are drawn.
  expect(await cards.count()).toBeLessThan(60);

  // Scrolled to its end, the grid shows the last product, in view.
  const grid = cards.first().locator('xpath=ancestor::div[contains(@class, "overflow-y-auto")][1]');
  await expect(async () => {
    await grid.evaluate((box) => box.scrollTo(0, box.scrollHeight));
    await expect(card(page, '商品 0500')).toBeInViewport({ timeout: 1_000 });
  }).toPass();
  expect(await cards.count()).toBeLessThan(60);

  // A search narrows the grid to what it finds, from wherever it was scrolled.
  await page.getByLabel('商品を検索').fill('商品 0250');
  await expect(cards).toHaveCount(1);
  await expect(card(page, '商品 0250')).toBeInViewport();
  await page.getByLabel('商品を検索').fill('sku-50');
  await expect(cards).toHaveCount(2);
  await expect(card(page, '商品 0050')).toBeVisible();
  await expect(card(page, '商品 0500')).toBeVisible();
});
