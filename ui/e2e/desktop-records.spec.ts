import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { expect, test } from './fixtures';

function sqlite(file: string, sql: string): string {
  return execFileSync('sqlite3', ['-cmd', '.timeout 5000', file, sql], { encoding: 'utf8' }).trim();
}

test('records written through the core come back from a full refresh and are captured for sync', async ({
  desktop,
}) => {
  const { page, configDir } = desktop;
  await expect(page.locator('#root')).toContainText('ようこそ');

  const result = await page.evaluate(async () => {
    const invoke = (cmd: string, args: Record<string, unknown> = {}) => window.__VELMORA_BRIDGE__!.invoke(cmd, args);
    const before = (await invoke('store.snapshot', { fields: ['version'] })) as { version: number };
    const productId = (await invoke('repository.createProduct', {
      input: {
        productId: 'TOTE-01',
        sku: '',
        name: '帆布トート',
        category: 'バッグ',
        variation: '',
        size: '',
        color: '生成',
        price: 3000,
        imagePath: '',
        memo: '',
        saleStartDate: null,
        saleEndDate: null,
        costMethod: 'per_unit',
        breakEvenInitialCost: 0,
      },
    })) as number;
    await invoke('repository.createOrder', {
      input: {
        orderNumber: '#1',
        orderDate: '2026-12-01',
        status: 'paid',
        channel: 'Shopify',
        paymentMethod: 'クレジットカード',
        customerName: '山田 花子',
        shippingIncome: 500,
        discount: 200,
        paymentFee: 100,
        memo: '',
        items: [
          { productId, variant: '', quantity: 2, unitPrice: 3000 },
          { productId, variant: '', quantity: 1, unitPrice: 2800 },
        ],
      },
    });
    await invoke('repository.createExpense', {
      input: {
        expenseDate: '2026-12-02',
        amount: 1200,
        categoryId: 1,
        payee: '資材店',
        paymentMethod: '現金',
        productId,
        batchId: null,
        isCommon: false,
        allocationMethod: 'none',
        allocationRatios: {},
        receiptPath: '',
        memo: 'メモ',
      },
    });
    await invoke('store.refresh');
    const after = (await invoke('store.snapshot', { fields: ['products', 'soldByProduct', 'version'] })) as Record<
      string,
      unknown
    >;
    after.orders = ((await invoke('store.list', { list: 'orders' })) as { rows: unknown[] }).rows;
    after.expenses = ((await invoke('store.list', { list: 'expenses' })) as { rows: unknown[] }).rows;
    return { productId, before: before.version, after };
  });

  const after = result.after as {
    products: Array<Record<string, unknown>>;
    orders: Array<{ orderNumber: string; discount: number; items: Array<Record<string, unknown>> }>;
    expenses: Array<Record<string, unknown>>;
    soldByProduct: Record<string, number>;
    version: number;
  };
  expect(after.version).toBeGreaterThan(result.before);
  expect(after.products).toEqual([
    expect.objectContaining({
      id: result.productId,
      productId: 'TOTE-01',
      name: '帆布トート',
      price: 3000,
      isActive: true,
    }),
  ]);
  expect(after.orders).toHaveLength(1);
  expect(after.orders[0]).toMatchObject({ orderNumber: '#1', discount: 200, shippingIncome: 500, paymentFee: 100 });
  expect(after.orders[0].items.map(({ quantity, unitPrice }) => [quantity, unitPrice])).toEqual([
    [2, 3000],
    [1, 2800],
  ]);
  expect(after.expenses).toEqual([
    expect.objectContaining({
      amount: 1200,
      categoryId: 1,
      payee: '資材店',
      productId: result.productId,
      memo: 'メモ',
    }),
  ]);
  expect(after.soldByProduct).toEqual({ [String(result.productId)]: 3 });

  // Every write was captured by the change triggers, in the order it happened.
  const file = path.join(configDir, 'velmora-finance.db');
  expect(sqlite(file, 'SELECT entity_table, op FROM sync_outbox ORDER BY id').split('\n')).toEqual([
    'products|upsert',
    'orders|upsert',
    'order_items|upsert',
    'order_items|upsert',
    'expenses|upsert',
  ]);
});
