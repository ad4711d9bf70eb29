import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openBridgeSocket, type BridgeSession } from './bridge';
import { expect, test } from './fixtures';
import { productInput } from './records';

function product(name: string, price: number) {
  return productInput({ productId: `P-${price}`, name, category: 'バッグ', price });
}

/** Rows of a query on the session's database image, read with the sqlite3 CLI ("|" between columns). */
async function queryImage(session: BridgeSession, sql: string): Promise<string[]> {
  const base64 = await session.call<string | null>('database.exportDbSnapshot');
  expect(typeof base64).toBe('string');
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-image-'));
  try {
    const file = path.join(folder, 'image.db');
    fs.writeFileSync(file, Buffer.from(base64!, 'base64'));
    const out = execFileSync('sqlite3', [file, sql], { encoding: 'utf8' }).trim();
    return out === '' ? [] : out.split('\n');
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

interface Snapshot {
  revision: number;
  version: number;
  loaded: boolean;
  products: Array<Record<string, unknown>>;
  orders: Array<Record<string, any>>;
  saleLines: Array<Record<string, unknown>>;
  expenses: Array<Record<string, unknown>>;
  unitCosts: Record<string, number>;
  soldByProduct: Record<string, number>;
}

test('records written through the bridge come back through the data store, and their changes are captured', async ({
  page,
}) => {
  await page.goto('/');
  const session = await openBridgeSocket(page);

  const start = await session.call<Snapshot>('store.snapshot', { since: 0 });
  expect(start).toMatchObject({ version: 0, loaded: false, products: [] });
  // The big lists stay in the core: the page asks for windows of them.
  expect(start).not.toHaveProperty('orders');

  const tote = await session.call<number>('repository.createProduct', { input: product('帆布トート', 3800) });
  const pouch = await session.call<number>('repository.createProduct', { input: product('ミニポーチ', 1500) });
  const order = await session.call<number>('repository.createOrder', {
    input: {
      orderNumber: '#1001',
      orderDate: '2025-03-01',
      status: 'paid',
      channel: 'Shopify',
      paymentMethod: 'クレジットカード',
      customerName: '山田',
      shippingIncome: 500,
      discount: 300,
      paymentFee: 180,
      memo: '',
      items: [
        { productId: tote, variant: '生成り', quantity: 2, unitPrice: 3800 },
        { productId: pouch, variant: '', quantity: 1, unitPrice: 1500 },
      ],
    },
  });
  const categories = await session.call<Array<{ id: number; name: string }>>('repository.listExpenseCategories');
  expect(categories.length).toBeGreaterThan(0);
  const expense = await session.call<number>('repository.createExpense', {
    input: {
      expenseDate: '2025-03-02',
      amount: 4200,
      categoryId: categories[0].id,
      payee: '生地問屋',
      paymentMethod: '',
      productId: tote,
      batchId: null,
      isCommon: false,
      allocationMethod: 'manual',
      allocationRatios: {},
      receiptPath: '',
      memo: '',
    },
  });
  for (const id of [tote, pouch, order, expense]) expect(Number.isSafeInteger(id) && id > 0).toBe(true);

  await session.call('store.refresh');
  const after = await session.call<Snapshot>('store.snapshot', { since: 0 });
  const orders = await session.call<{ rows: Snapshot['orders']; total: number }>('store.list', { list: 'orders' });
  const expenses = await session.call<{ rows: Snapshot['expenses'] }>('store.list', { list: 'expenses' });
  expect(orders.total).toBe(1);
  expect(after.version).toBeGreaterThan(start.version);
  expect(after.revision).toBeGreaterThan(start.revision);
  expect(after.loaded).toBe(true);

  // Products ordered by name, in their wire form.
  expect(after.products.map((p) => p.name)).toEqual(['ミニポーチ', '帆布トート']);
  expect(after.products.find((p) => p.id === tote)).toMatchObject({
    productId: 'P-3800',
    name: '帆布トート',
    category: 'バッグ',
    price: 3800,
    costMethod: 'per_unit',
    isActive: true,
    saleStartDate: null,
  });
  expect(Object.keys(after.unitCosts).sort()).toEqual([String(tote), String(pouch)].sort());

  expect(orders.rows).toHaveLength(1);
  expect(orders.rows[0]).toMatchObject({
    id: order,
    orderNumber: '#1001',
    orderDate: '2025-03-01',
    status: 'paid',
    paymentMethod: 'クレジットカード',
    shippingIncome: 500,
    discount: 300,
    paymentFee: 180,
  });
  expect(orders.rows[0].items).toEqual(
    expect.arrayContaining([
      expect.objectContaining({ productId: tote, variant: '生成り', quantity: 2, unitPrice: 3800 }),
      expect.objectContaining({ productId: pouch, variant: '', quantity: 1, unitPrice: 1500 }),
    ]),
  );
  expect(orders.rows[0].items).toHaveLength(2);
  expect(after.soldByProduct).toEqual({ [tote]: 2, [pouch]: 1 });

  expect(expenses.rows).toHaveLength(1);
  expect(expenses.rows[0]).toMatchObject({
    id: expense,
    expenseDate: '2025-03-02',
    amount: 4200,
    categoryId: categories[0].id,
    categoryName: categories[0].name,
    payee: '生地問屋',
    productId: tote,
    isCommon: false,
  });

  // A partial refresh raises the version again and hands back only what it replaced.
  const revision = after.revision;
  await session.call('store.refreshExpenses');
  const changed = await session.call<Record<string, unknown>>('store.snapshot', { since: revision });
  expect(changed.version).toBe(after.version + 1);
  expect(Object.keys(changed).sort()).toEqual(
    ['categories', 'error', 'loaded', 'loading', 'revision', 'version'].sort(),
  );

  // Every write was captured for sync in the same transaction, in order, with the row as payload.
  const outbox = await queryImage(
    session,
    "SELECT entity_table, entity_id, op, json_extract(payload, '$.name') FROM sync_outbox ORDER BY id",
  );
  const byTable = (table: string) => outbox.filter((row) => row.startsWith(`${table}|`));
  expect(byTable('products')).toEqual([`products|${tote}|upsert|帆布トート`, `products|${pouch}|upsert|ミニポーチ`]);
  expect(byTable('orders')).toEqual([`orders|${order}|upsert|`]);
  expect(byTable('order_items')).toHaveLength(2);
  expect(byTable('expenses')).toEqual([`expenses|${expense}|upsert|`]);
  expect(outbox.indexOf(byTable('orders')[0])).toBeLessThan(outbox.indexOf(byTable('order_items')[0]));
  const uuids = await queryImage(session, 'SELECT count(DISTINCT change_uuid) = count(*), count(*) FROM sync_outbox');
  expect(uuids).toEqual([`1|${outbox.length}`]);
});

test('a refused write answers with its message and leaves the database and the store as they were', async ({
  page,
}) => {
  await page.goto('/');
  const session = await openBridgeSocket(page);
  await session.call('store.refresh');
  const before = await session.call<Snapshot>('store.snapshot', { since: 0 });
  const captured = await queryImage(session, 'SELECT count(*) FROM sync_outbox');

  const cases = [
    { cmd: 'repository.createProduct', args: { input: product('', 1000) }, error: '商品名は必須です' },
    {
      cmd: 'repository.createOrder',
      args: {
        input: {
          orderNumber: '#1',
          orderDate: '2025-03-01',
          status: 'paid',
          channel: '',
          paymentMethod: '',
          customerName: '',
          shippingIncome: 0,
          discount: 10.5,
          paymentFee: 0,
          memo: '',
          items: [],
        },
      },
      error: '金額は整数で入力してください',
    },
    { cmd: 'repository.noSuchOperation', args: {}, error: 'command repository.noSuchOperation not found' },
  ];
  for (const { cmd, args, error } of cases) {
    const reply = await session.send(cmd, args);
    expect(reply.ok, cmd).toBe(false);
    if (!reply.ok) expect(reply.error, cmd).toBe(error);
  }

  expect(await queryImage(session, 'SELECT count(*) FROM sync_outbox')).toEqual(captured);
  expect(await queryImage(session, 'SELECT (SELECT count(*) FROM products) + (SELECT count(*) FROM orders)')).toEqual([
    '0',
  ]);
  const after = await session.call<Snapshot>('store.snapshot', { since: 0 });
  expect(after.version).toBe(before.version);
});
