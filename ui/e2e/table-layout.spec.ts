import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { tapPageSession, type BridgeSession } from './bridge';
import { walkSetupWizard } from './entrySteps';
import { productInput } from './records';
import { goTo, showColourScheme } from './screenSteps';

const LONG_NAME = 'VELMORA オーバーサイズ ヘビーウェイト ロゴ Tシャツ ブラック ユニセックス XL';
const LONG_TEXT = '取引先との打ち合わせ後にまとめて支払った撮影スタジオ代と交通費、備品の追加購入分';

/** A shop whose every table has long names, large figures, negative figures and every badge. */
async function enterLongShop(session: BridgeSession) {
  const ids: number[] = [];
  for (const [name, price] of [
    [LONG_NAME, 1_234_500],
    ['トートバッグ キャンバス ナチュラル 大容量 マチ付き', 12_800],
  ] as const) {
    const id = await session.call<number>('repository.createProduct', {
      input: productInput({ name, price, sku: 'VEL-TEE-OVERSIZE-BLK-XL' }),
    });
    await session.call('repository.replaceCostItems', {
      productId: id,
      items: [{ label: '本体', unitAmount: 1_500_000 }],
    });
    ids.push(id);
  }
  const today = new Date().toISOString().slice(0, 10);
  await session.call('repository.createOrder', {
    input: {
      orderNumber: '#SHOPIFY-20261215-000123',
      orderDate: today,
      status: 'pending',
      channel: 'Instagram',
      paymentMethod: 'クレジットカード',
      customerName: LONG_TEXT,
      shippingIncome: 0,
      discount: 0,
      paymentFee: 0,
      memo: LONG_TEXT,
      items: [{ productId: ids[0], variant: '', quantity: 1200, unitPrice: 1_234_500 }],
    },
  });
  const category = await session.call<number>('repository.createExpenseCategory', {
    input: { name: '撮影スタジオ・ロケーション使用料', kind: 'variable' },
  });
  for (const isCommon of [true, false]) {
    await session.call('repository.createExpense', {
      input: {
        expenseDate: today,
        amount: 98_765_432,
        categoryId: category,
        payee: '株式会社ベルモア・クリエイティブ・プロダクション',
        paymentMethod: '',
        productId: null,
        batchId: null,
        isCommon,
        allocationMethod: isCommon ? 'revenue' : 'none',
        allocationRatios: {},
        receiptPath: '',
        memo: LONG_TEXT,
      },
    });
  }
  for (const [type, quantity] of [
    ['in', 12_345],
    ['adjustment', -99_999],
    ['return', 3],
    ['damage', 2],
  ] as const) {
    await session.call('repository.createInventoryEntry', {
      input: { productId: ids[type === 'adjustment' ? 1 : 0], entryDate: today, type, quantity, note: LONG_TEXT },
    });
  }
  for (const kind of ['draw', 'repay']) {
    await session.call('repository.createDraw', {
      input: { drawDate: today, kind, amount: 12_345_678, method: 'クレジットカード', note: LONG_TEXT },
    });
  }
  await session.call('repository.setSharedSetting', { key: 'draw_plan_monthly', value: '300000' });
  await session.call('store.refresh');
}

interface LayoutFault {
  what: string;
  text: string;
}

/**
 * In the page: the text of headers, badges and figure cells that wraps onto a second line, and the
 * buttons and form controls of the main area that lie outside what the window or a scrolled box
 * around them shows.
 */
function layoutFaults(): LayoutFault[] {
  const faults: LayoutFault[] = [];
  const main = document.querySelector('main')!;
  const lines = (element: Element) => {
    const range = document.createRange();
    range.selectNodeContents(element);
    const tops: number[] = [];
    for (const rect of range.getClientRects()) {
      if (rect.width === 0 || rect.height === 0) continue;
      if (!tops.some((top) => Math.abs(top - rect.top) < rect.height / 2)) tops.push(rect.top);
    }
    return tops.length;
  };
  const figure = /^[▲+\-−]?¥?[\d,./]+(個|件)?$/;
  const textOf = (element: Element) => (element.textContent ?? '').trim();
  for (const head of main.querySelectorAll('th'))
    if (lines(head) > 1) faults.push({ what: 'header wraps', text: textOf(head) });
  for (const badge of main.querySelectorAll('span.rounded-full'))
    if (lines(badge) > 1) faults.push({ what: 'badge wraps', text: textOf(badge) });
  for (const cell of main.querySelectorAll('td')) {
    if (figure.test(textOf(cell)) && lines(cell) > 1) faults.push({ what: 'figure wraps', text: textOf(cell) });
  }
  // Labels and figures of the totals above a list are shown whole.
  for (const total of main.querySelectorAll('section[aria-label] .truncate')) {
    if (total.scrollWidth > total.clientWidth) faults.push({ what: 'total cut', text: textOf(total) });
  }
  const shown = (element: Element) => {
    const rect = element.getBoundingClientRect();
    if (rect.width === 0) return true;
    if (rect.left < 0 || rect.right > document.documentElement.clientWidth + 0.5) return false;
    for (let box = element.parentElement; box && box !== main; box = box.parentElement) {
      if (getComputedStyle(box).overflowX === 'visible') continue;
      const clip = box.getBoundingClientRect();
      if (rect.left < clip.left - 0.5 || rect.right > clip.right + 0.5) return false;
    }
    return true;
  };
  for (const control of main.querySelectorAll('button, input, select')) {
    if (!shown(control))
      faults.push({ what: 'control out of view', text: control.getAttribute('aria-label') ?? textOf(control) });
  }
  return faults;
}

async function expectTidy(page: Page, where: string) {
  // The rows drawn by windows arrive after the header.
  await expect(page.locator('main tbody tr').first()).toBeVisible();
  expect.soft(await page.evaluate(layoutFaults), where).toEqual([]);
}

test('tables keep figures, badges and headers on one line and their actions in view at 1024 and 1280 px', async ({
  page,
}, testInfo) => {
  test.setTimeout(180_000);
  const session = await tapPageSession(page);
  await page.goto('/');
  await walkSetupWizard(page);
  await enterLongShop(session);

  // The inventory page asks once a run.
  let inventoryGated = true;
  for (const width of [1024, 1280]) {
    for (const scheme of ['light', 'dark'] as const) {
      await page.setViewportSize({ width, height: 800 });
      await showColourScheme(page, scheme);
      const shot = (name: string) => page.screenshot({ path: testInfo.outputPath(`${name}-${scheme}-${width}.png`) });

      await goTo(page, '売上');
      await expect(page.getByTestId('sales-count')).toHaveText('1件');
      await expectTidy(page, `sales ${scheme} ${width}`);
      await shot('sales');

      await goTo(page, '経費');
      await expect(page.getByTestId('expense-count')).toHaveText('2件');
      await expectTidy(page, `expenses ${scheme} ${width}`);
      await shot('expenses');

      await goTo(page, '在庫', inventoryGated);
      inventoryGated = false;
      await expect(page.getByTestId('stock-row')).toHaveCount(2);
      await expectTidy(page, `stock ${scheme} ${width}`);
      await shot('stock');
      await page.getByRole('button', { name: '入出庫履歴' }).click();
      await expect(page.getByTestId('entry-row')).toHaveCount(4);
      await expectTidy(page, `stock movements ${scheme} ${width}`);
      await shot('movements');

      await page.locator('nav').getByRole('button', { name: 'ねん出', exact: true }).click();
      await expect(page.getByRole('heading', { level: 1 })).toHaveText('ねん出管理');
      await expect(page.getByTestId('draw-row')).toHaveCount(2);
      await expectTidy(page, `draws ${scheme} ${width}`);
      await page.getByTestId('draw-row').first().scrollIntoViewIfNeeded();
      await shot('draws');
    }
  }

  // A dialog of the dark theme draws its controls (the date picker's icon) for a dark ground.
  await page.getByRole('button', { name: 'ねん出を記録' }).first().click();
  const date = page.getByRole('dialog', { name: 'ねん出を記録' }).getByLabel('日付');
  expect(await date.evaluate((input) => getComputedStyle(input).colorScheme)).toBe('dark');
  await showColourScheme(page, 'light');
  expect(await date.evaluate((input) => getComputedStyle(input).colorScheme)).not.toBe('dark');
});
