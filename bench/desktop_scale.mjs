// Desktop measurements at scale: the program's start to its first page (the dashboard) read over
// CDP, a quick sale through the bridge until the page holds the new version, the summed
// proportional set size of the program's processes, and the largest bridge message (reply or
// event) during the start and the sale. Runs once with an empty database and once with a shop of
// 33,334 orders / 100,002 order lines, 500 products and 5,000 expenses, and prints both with
// their ratios.
//
//   cd ui && VELMORA_BUILD_DIR=$PWD/../build node ../bench/desktop_scale.mjs
//
// Needs the desktop build (build/bin/velmora-finance) and the sqlite3 command-line tool.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from '../ui/node_modules/playwright-core/index.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = process.env.VELMORA_BUILD_DIR ?? path.resolve(here, '../build');
const program = path.join(buildDir, 'bin', 'velmora-finance');

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Runs before the page's scripts: every text the page parses as JSON is measured, which takes in
// every message of the web channel (the channel's envelope and the bridge's reply or event in it).
function measureBridge() {
  const sizes = { largest: 0, largestWhat: '' };
  window.__VELMORA_SIZES__ = sizes;
  const parse = JSON.parse;
  JSON.parse = function (text, reviver) {
    if (typeof text === 'string' && text.length > sizes.largest) {
      Object.assign(sizes, { largest: text.length, largestWhat: text.slice(0, 80) });
    }
    return parse.call(this, text, reviver);
  };
}

// Proportional set size (kB) of a process and each of its descendants, by process.
function pssByProcess(pid) {
  const children = (p) => {
    try {
      return fs
        .readFileSync(`/proc/${p}/task/${p}/children`, 'utf8')
        .trim()
        .split(/\s+/)
        .filter(Boolean)
        .map(Number);
    } catch {
      return [];
    }
  };
  const processes = [];
  const queue = [pid];
  while (queue.length) {
    const p = queue.shift();
    try {
      const rollup = fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      const kind = fs.readFileSync(`/proc/${p}/cmdline`, 'utf8').match(/--type=([a-z-]+)/)?.[1] ?? 'main';
      processes.push({ kind, kB: Number(rollup.match(/^Pss:\s+(\d+)/m)[1]) });
    } catch {
      // a process that ended meanwhile
    }
    queue.push(...children(p));
  }
  return processes;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The summed PSS once the page has settled: the median of several samples a second apart, with
// the processes' shares (MB) of the median sample.
async function settledPss(pid) {
  await sleep(3000);
  const samples = [];
  for (let n = 0; n < 7; n += 1) {
    const processes = pssByProcess(pid);
    samples.push({ total: processes.reduce((sum, p) => sum + p.kB, 0), processes });
    await sleep(1000);
  }
  const middle = median(samples.map((s) => s.total));
  const shares = {};
  for (const p of samples.find((s) => s.total === middle).processes) {
    shares[p.kind] = Math.round(((shares[p.kind] ?? 0) + p.kB / 1024) * 10) / 10;
  }
  return { kB: middle, shares };
}

class Desktop {
  constructor(home) {
    this.home = home;
    this.configDir = path.join(home, 'config', 'com.velmoraworks.finance');
  }

  async start() {
    this.port = await freePort();
    this.startedAt = performance.now();
    this.child = spawn(program, [], {
      env: {
        ...process.env,
        HOME: this.home,
        XDG_CONFIG_HOME: path.join(this.home, 'config'),
        XDG_DATA_HOME: path.join(this.home, 'data'),
        XDG_CACHE_HOME: path.join(this.home, 'cache'),
        XDG_RUNTIME_DIR: this.home,
        QT_QPA_PLATFORM: 'offscreen',
        QTWEBENGINE_DISABLE_SANDBOX: '1',
        QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${this.port}`,
      },
      stdio: 'ignore',
    });
    for (;;) {
      try {
        await fetch(`http://127.0.0.1:${this.port}/json/version`);
        break;
      } catch {
        if (this.child.exitCode !== null) throw new Error('velmora-finance exited');
        await sleep(50);
      }
    }
    this.browser = await chromium.connectOverCDP(`http://127.0.0.1:${this.port}`, { noDefaults: true });
    for (;;) {
      this.page = this.browser.contexts().flatMap((c) => c.pages()).find((p) => p.url().startsWith('velmora://'));
      if (this.page) break;
      await sleep(50);
    }
  }

  /** Seconds from the start of the process until the given heading shows. */
  async secondsUntilHeading(name) {
    await this.page.getByRole('heading', { name }).waitFor({ timeout: 120_000 });
    return (performance.now() - this.startedAt) / 1000;
  }

  async stop() {
    await this.browser?.close().catch(() => undefined);
    if (this.child && this.child.exitCode === null) {
      const exited = new Promise((r) => this.child.once('exit', r));
      this.child.kill('SIGTERM');
      await exited;
    }
  }
}

function sql(file, text) {
  execFileSync('sqlite3', [file, text], { stdio: ['ignore', 'ignore', 'inherit'] });
}

// The shop, written straight into the database file with generated rows.
function fillShop(file) {
  sql(
    file,
    `BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
INSERT INTO products (id, product_id, name, price, cost_method) SELECT i, 'P-' || i, '商品' || i, 1000 + i * 7 % 5000, 'per_unit' FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500)
INSERT INTO product_cost_items (id, product_id, label, unit_amount, sort_order) SELECT 10000 + i, 1 + i % 500, '原価', 100 + i % 700, i % 3 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 33334)
INSERT INTO orders (id, order_number, order_date, status, customer_name, shipping_income, discount, payment_fee)
SELECT 100000 + i, '#' || i, date('2023-01-01', '+' || (i * 37 % 1095) || ' days'),
  CASE WHEN i % 20 = 0 THEN 'cancelled' WHEN i % 33 = 0 THEN 'refunded' ELSE 'paid' END,
  '顧客' || (i % 5000), (i % 2) * 600, (i % 5 = 0) * 300, (i % 3 = 0) * 120 FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 100001)
INSERT INTO order_items (id, order_id, product_id, quantity, unit_price)
SELECT 1000000 + i, 100001 + i / 3, 1 + i * 13 % 500, 1 + i % 4, 500 + i * 11 % 15000 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
INSERT INTO expenses (id, expense_date, amount, category_id, is_common, allocation_method)
SELECT 2000000 + i, date('2023-01-01', '+' || (i * 17 % 1095) || ' days'), 100 + i * 31 % 100000, 1 + i % 19,
  i % 10 = 0, CASE WHEN i % 10 = 0 THEN 'revenue' ELSE 'none' END FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
INSERT INTO inventory_entries (id, product_id, entry_date, type, quantity) SELECT 3000000 + i, 1 + i % 500, '2023-06-01', 'in', 10 + i % 90 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
INSERT INTO draws (id, draw_date, kind, amount) SELECT 4000000 + i, date('2023-01-01', '+' || (i * 2) || ' days'), 'draw', 50000 FROM n;
DELETE FROM sync_outbox;
COMMIT;`,
  );
}

// One run: start, dashboard, quick sale, memory, largest message.
async function measure(desktop, label) {
  await desktop.start();
  await desktop.page.context().addInitScript(measureBridge);
  // The measured start: the page loaded again with the bridge measured, against a running core;
  // the process start itself is timed on the first load.
  const firstPage = await desktop.secondsUntilHeading('ダッシュボード');
  const reloadAt = performance.now();
  await desktop.page.reload();
  await desktop.page.getByRole('heading', { name: 'ダッシュボード' }).waitFor({ timeout: 120_000 });
  const pageLoad = (performance.now() - reloadAt) / 1000;
  await sleep(1000);
  const sale = await desktop.page.evaluate(async () => {
    const bridge = window.__VELMORA_BRIDGE__;
    let products = await bridge.invoke('store.snapshot', { fields: ['products', 'version'] });
    if (products.products.length === 0) {
      // An empty database has nothing to sell: one product, written before the timing.
      await bridge.invoke('repository.createProduct', {
        input: {
          productId: 'P-1', sku: '', name: 'Tee', category: '', variation: '', size: '', color: '', price: 1000,
          imagePath: '', memo: '', saleStartDate: null, saleEndDate: null, costMethod: 'per_unit',
          breakEvenInitialCost: 0,
        },
      });
      await bridge.invoke('store.refreshProducts');
      products = await bridge.invoke('store.snapshot', { fields: ['products', 'version'] });
    }
    const started = performance.now();
    await bridge.invoke('repository.createOrder', {
      input: {
        orderNumber: `#bench-${Date.now()}`, orderDate: '2026-12-14', status: 'paid', channel: 'Shopify',
        paymentMethod: '', customerName: '', shippingIncome: 0, discount: 0, paymentFee: 0, memo: '',
        items: [{ productId: products.products[0].id, variant: '', quantity: 1, unitPrice: 1000 }],
      },
    });
    await bridge.invoke('store.refreshSales');
    const after = await bridge.invoke('store.snapshot', { fields: ['version', 'soldByProduct'] });
    await bridge.invoke('analytics.periodStats', { period: 'month' });
    await bridge.invoke('store.list', { list: 'orders', offset: 0, limit: 100 });
    return { ms: performance.now() - started, raised: after.version > products.version };
  });
  const sizes = await desktop.page.evaluate(() => window.__VELMORA_SIZES__);
  // Both runs measured on the dashboard, as the sale left it.
  const pss = await settledPss(desktop.child.pid);
  await desktop.stop();
  const row = {
    label, firstPage, pageLoad, saleMs: sale.ms, saleRaisedVersion: sale.raised, pssMB: pss.kB / 1024,
    pssByProcessMB: pss.shares, ...sizes,
  };
  console.log(JSON.stringify(row));
  return row;
}

const home = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-scale-'));
try {
  const desktop = new Desktop(home);
  // The first start creates and migrates the database and shows the setup wizard.
  await desktop.start();
  await desktop.secondsUntilHeading(/VELMORA|ようこそ/).catch(() => undefined);
  await desktop.stop();
  const file = path.join(desktop.configDir, 'velmora-finance.db');
  sql(file, "INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES ('setupComplete', 'true', '')");

  const empty = await measure(desktop, 'empty');
  fillShop(file);
  const full = await measure(desktop, '100,000 lines');
  console.log(
    `start to dashboard: ${empty.firstPage.toFixed(2)} s empty, ${full.firstPage.toFixed(2)} s full (${(full.firstPage / empty.firstPage).toFixed(2)}x)`,
  );
  console.log(`page load against a running core: ${empty.pageLoad.toFixed(2)} s empty, ${full.pageLoad.toFixed(2)} s full`);
  console.log(`quick sale round trip: ${empty.saleMs.toFixed(0)} ms empty, ${full.saleMs.toFixed(0)} ms full (${(full.saleMs / empty.saleMs).toFixed(2)}x)`);
  console.log(`memory (PSS): ${empty.pssMB.toFixed(0)} MB empty, ${full.pssMB.toFixed(0)} MB full (${(full.pssMB / empty.pssMB).toFixed(2)}x)`);
  console.log(`largest bridge message (UTF-16 code units): ${empty.largest} (${empty.largestWhat}) empty, ${full.largest} (${full.largestWhat}) full`);
} finally {
  fs.rmSync(home, { recursive: true, force: true });
}
