import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { dismissToast, walkSetupWizard } from './entrySteps';
import { addProduct, addSale, showColourScheme } from './screenSteps';

const heading = (page: Page) => page.getByRole('heading', { level: 1 });
const statCard = (page: Page, label: string) =>
  page.getByLabel('主要指標').locator('div.rounded-2xl').filter({ hasText: label });
const monthCard = (page: Page, label: string) =>
  page.getByLabel('今月').locator('div.rounded-2xl').filter({ hasText: label });

async function addExpense(page: Page, amount: number, date?: string) {
  await page.keyboard.press('Control+Shift+N');
  const dialog = page.getByRole('dialog', { name: '＋ 経費追加' });
  if (date) await dialog.getByLabel('日付').fill(date);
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

test('records entered through the dialogs appear in every figure; the range and measure redraw them', async ({
  page,
}, testInfo) => {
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
  await expect(page.locator('.dashboard-trend-bar').first()).toBeVisible();
  // The legend and the tooltip list the series in their own order, not by name.
  await expect(page.locator('.dashboard-trend-legend-name')).toHaveText(['売上', '経費', '利益']);
  await page.locator('.dashboard-trend-bar').first().hover();
  await expect(page.locator('.chart-tooltip-name')).toHaveText(['売上', '経費', '利益']);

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

/** A day of last month, as the date fields take it. */
function lastMonthDay(): string {
  const day = new Date();
  day.setDate(1);
  day.setMonth(day.getMonth() - 1);
  return `${day.getFullYear()}-${String(day.getMonth() + 1).padStart(2, '0')}-15`;
}

/** The page's sideways overflow, and the figures of the card sections wider than their box (cut or spilling). */
function overflowOf(page: Page) {
  return page.evaluate(() => {
    const root = document.documentElement;
    const sections = [...document.querySelectorAll('[aria-label="主要指標"], [aria-label="今月"]')];
    const flow = [...document.querySelectorAll('div.rounded-2xl')].filter((card) =>
      card.textContent?.includes('利益の流れ'),
    );
    const spilled = [...sections, ...flow]
      .flatMap((section) => [section, ...section.querySelectorAll('*')])
      .filter((el) => !(el instanceof SVGElement) && el.scrollWidth > el.clientWidth)
      .map((el) => el.textContent);
    return { page: root.scrollWidth - root.clientWidth, spilled };
  });
}

test('figures in the billions fit their cards at both widths and in both themes', async ({ page }, testInfo) => {
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.goto('/');
  await walkSetupWizard(page);
  await addProduct(page, 'Gold Bar', 913_020_524);
  await addSale(page, 'Gold Bar（¥913,020,524）', 2);
  await addExpense(page, 2_000_000_000);
  // Last month's small expense makes this month's change a long percentage.
  await addExpense(page, 1, lastMonthDay());

  await page.getByRole('button', { name: '全期間' }).click();
  await expect(statCard(page, '総売上')).toContainText('¥1,826,041,048');
  await expect(statCard(page, '総経費')).toContainText('¥2,000,000,001');
  await expect(statCard(page, '総経費')).toContainText('199,999,999,900%');
  await expect(statCard(page, '純利益')).toContainText('-¥173,958,953');
  await expect(monthCard(page, '今月経費')).toContainText('¥2,000,000,000');

  for (const width of [1280, 1024]) {
    await page.setViewportSize({ width, height: 900 });
    for (const scheme of ['light', 'dark'] as const) {
      await showColourScheme(page, scheme);
      expect(await overflowOf(page), `${width} px, ${scheme}`).toEqual({ page: 0, spilled: [] });
      await page.screenshot({ path: testInfo.outputPath(`dashboard-large-${scheme}-${width}.png`), fullPage: true });
    }
  }
});

// WCAG contrast of two computed CSS colours ("rgb(r, g, b)").
function contrast(a: string, b: string): number {
  const luminance = (css: string) => {
    const [r, g, b] = (css.match(/\d+(\.\d+)?/g) ?? []).slice(0, 3).map((c) => {
      const s = Number(c) / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

test('a chart tooltip stays readable in both themes: the first slice is drawn in the theme ink', async ({
  page,
}, testInfo) => {
  await page.goto('/');
  await walkSetupWizard(page);
  await addExpense(page, 1200);
  const slice = page.locator('.dashboard-donut-slice').first();
  for (const scheme of ['light', 'dark'] as const) {
    await showColourScheme(page, scheme);
    await page.mouse.move(0, 0);
    // A single category fills the ring: its box's middle is the hole.
    await slice.hover({ position: { x: 14, y: 70 } });
    const item = page.getByRole('status').filter({ hasText: '¥1,200' }).locator('li');
    await expect(item).toBeVisible();
    const { text, box } = await item.evaluate((li) => ({
      text: getComputedStyle(li).color,
      box: getComputedStyle(li.closest('[role="status"]')!).backgroundColor,
    }));
    expect({ scheme, readable: contrast(text, box) >= 3 }).toEqual({ scheme, readable: true });
    await page.screenshot({ path: testInfo.outputPath(`donut-tooltip-${scheme}.png`) });
  }
});
