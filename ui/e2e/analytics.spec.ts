import { openBridgeSocket, type BridgeSession } from './bridge';
import { expect, test } from './fixtures';
import { productInput } from './records';

const product = (name: string, price: number) => ({ input: productInput({ name, price }) });

const order = (
  orderNumber: string,
  orderDate: string,
  status: string,
  items: { productId: number; quantity: number; unitPrice: number }[],
  money: { discount: number; shippingIncome: number; paymentFee: number },
) => ({
  input: {
    orderNumber,
    orderDate,
    status,
    channel: 'Shopify',
    paymentMethod: 'クレジットカード',
    customerName: '',
    memo: '',
    ...money,
    items: items.map((item) => ({ ...item, variant: '' })),
  },
});

const expense = (expenseDate: string, amount: number, isCommon: boolean, allocationMethod: string) => ({
  input: {
    expenseDate,
    amount,
    categoryId: 1, // a seeded category
    payee: '',
    paymentMethod: '',
    productId: null,
    batchId: null,
    isCommon,
    allocationMethod,
    allocationRatios: {},
    receiptPath: '',
    memo: '',
  },
});

const april = { period: 'custom', custom: { start: '2025-04-01', end: '2025-04-30' } };

async function enterShop(bridge: BridgeSession) {
  const tote = await bridge.call<number>('repository.createProduct', product('トート', 3000));
  const pouch = await bridge.call<number>('repository.createProduct', product('ポーチ', 1500));
  await bridge.call('repository.replaceCostItems', {
    productId: tote,
    items: [
      { label: '生地', unitAmount: 800 },
      { label: '縫製', unitAmount: 200 },
    ],
  });
  await bridge.call('repository.replaceCostItems', { productId: pouch, items: [{ label: '生地', unitAmount: 500 }] });

  await bridge.call(
    'repository.createOrder',
    order(
      '#1001',
      '2025-04-05',
      'paid',
      [
        { productId: tote, quantity: 2, unitPrice: 3000 },
        { productId: pouch, quantity: 2, unitPrice: 1500 },
      ],
      { discount: 900, shippingIncome: 700, paymentFee: 300 },
    ),
  );
  await bridge.call(
    'repository.createOrder',
    order('#1002', '2025-04-20', 'pending', [{ productId: pouch, quantity: 1, unitPrice: 1500 }], {
      discount: 0,
      shippingIncome: 0,
      paymentFee: 47,
    }),
  );
  await bridge.call(
    'repository.createOrder',
    order('#1003', '2025-04-21', 'refunded', [{ productId: tote, quantity: 1, unitPrice: 3000 }], {
      discount: 0,
      shippingIncome: 0,
      paymentFee: 0,
    }),
  );
  await bridge.call('repository.createExpense', expense('2025-04-10', 1000, true, 'quantity'));
  await bridge.call('repository.createExpense', expense('2025-04-15', 2500, false, 'none'));
  await bridge.call('store.refresh');
  return { tote, pouch };
}

test('period stats and the product ranking of entered orders and expenses', async ({ page }) => {
  await page.goto('/');
  const bridge = await openBridgeSocket(page);
  const { tote, pouch } = await enterShop(bridge);

  // Counted orders: #1001 (paid) and #1002 (pending); the refunded #1003 counts nowhere.
  //   goods    = 2 x 3,000 + 2 x 1,500 + 1 x 1,500 = 10,500
  //   revenue  = 10,500 - 900 discount + 700 shipping = 10,300
  //   cost     = 2 x (800 + 200) + 3 x 500 = 3,500; gross = 10,300 - 3,500 = 6,800
  //   expenses = 1,000 shared + 2,500 = 3,500 (payment fees are no expense of the period)
  //   net      = 6,800 - 3,500 = 3,300
  const stats = await bridge.call<Record<string, number>>('analytics.periodStats', april);
  expect(stats).toEqual({
    goodsRevenue: 10500,
    discount: 900,
    shippingIncome: 700,
    totalRevenue: 10300,
    unitsSold: 5,
    cogs: 3500,
    grossProfit: 6800,
    otherExpenses: 3500,
    netProfit: 3300,
    grossMarginPct: expect.closeTo((6800 / 10300) * 100, 9),
    netMarginPct: expect.closeTo((3300 / 10300) * 100, 9),
  });
  expect(await bridge.call('analytics.periodStats', { period: 'all' })).toEqual(stats);

  // #1001's lines weigh 6,000 : 3,000, so its discount 900 splits 600 / 300 and its fee 300
  // splits 200 / 100. The shared 1,000 goes by pieces sold, 2 : 3 -> 400 / 600.
  //   ポーチ: 3 pieces, 4,500 - 300 = 4,200, cost 1,500, gross 2,700,
  //          expenses 100 + 47 fees + 600 shared = 747, net 2,700 - 747 = 1,953
  //   トート: 2 pieces, 6,000 - 600 = 5,400, cost 2,000, gross 3,400,
  //          expenses 200 fee + 400 shared = 600, net 3,400 - 600 = 2,800
  // Unsorted rows follow each product's first line, newest order first: ポーチ (#1002) leads.
  const pouchRow = {
    productId: pouch,
    revenue: 4200,
    quantity: 3,
    cogs: 1500,
    netProfit: 1953,
    netMarginPct: expect.closeTo((1953 / 4200) * 100, 9),
    grossProfit: 2700,
    grossMarginPct: expect.closeTo((2700 / 4200) * 100, 9),
  };
  const toteRow = {
    productId: tote,
    revenue: 5400,
    quantity: 2,
    cogs: 2000,
    netProfit: 2800,
    netMarginPct: expect.closeTo((2800 / 5400) * 100, 9),
    grossProfit: 3400,
    grossMarginPct: expect.closeTo((3400 / 5400) * 100, 9),
  };
  expect(await bridge.call('analytics.productProfitRanking', april)).toEqual([pouchRow, toteRow]);
  expect(await bridge.call('analytics.productProfitRanking', { ...april, sortBy: 'netProfit' })).toEqual([
    toteRow,
    pouchRow,
  ]);

  // A month without records has no figures.
  const march = { period: 'custom', custom: { start: '2025-03-01', end: '2025-03-31' } };
  expect(await bridge.call('analytics.productProfitRanking', march)).toEqual([]);
  expect((await bridge.call<Record<string, number>>('analytics.periodStats', march)).totalRevenue).toBe(0);
});

test('a period the calculations do not know is refused with their message', async ({ page }) => {
  await page.goto('/');
  const bridge = await openBridgeSocket(page);
  await expect(bridge.call('analytics.periodStats', { period: 'decade' })).rejects.toThrow(
    '期間の指定が不明です: decade',
  );
  await expect(
    bridge.call('analytics.periodStats', { period: 'custom', custom: { start: '2025-02-30' } }),
  ).rejects.toThrow('期間の開始日が正しくありません: 2025-02-30');
  // The session goes on answering after a refusal.
  expect(await bridge.call('analytics.periodPresets')).toHaveLength(8);
});
