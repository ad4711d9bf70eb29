// The desktop program as the benchmarks drive it: started in a home folder of its own under the
// offscreen platform, its page reached over CDP; and the generated shop written into its database.
import { execFileSync, spawn } from 'node:child_process';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from '../ui/node_modules/playwright-core/index.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const buildDir = process.env.VELMORA_BUILD_DIR ?? path.resolve(here, '../build');
// VELMORA_BENCH_LINES sets the shop's order lines (three to an order); 100,002 unless told.
export const shopLines = Number(process.env.VELMORA_BENCH_LINES ?? 100_002);
export const shopLabel = `${shopLines.toLocaleString('en-US')} lines`;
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

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export class Desktop {
  constructor(home) {
    this.home = home;
    this.configDir = path.join(home, 'config', 'com.velmoraworks.finance');
    this.databaseFile = path.join(this.configDir, 'velmora-finance.db');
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
      this.page = this.browser
        .contexts()
        .flatMap((c) => c.pages())
        .find((p) => p.url().startsWith('velmora://'));
      if (this.page) break;
      await sleep(50);
    }
  }

  /**
   * The first start creates and migrates the database and shows the setup wizard; with the setup
   * marked complete, later starts open on the dashboard.
   */
  async createDatabase() {
    await this.start();
    await this.secondsUntilHeading(/VELMORA|ようこそ/).catch(() => undefined);
    await this.stop();
    sql(
      this.databaseFile,
      "INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES ('setupComplete', 'true', '')",
    );
  }

  /** Seconds from the start of the process until the given heading shows. */
  async secondsUntilHeading(name) {
    await this.page.getByRole('heading', { name }).waitFor({ timeout: 120_000 });
    return (performance.now() - this.startedAt) / 1000;
  }

  async stop() {
    await this.browser?.close().catch(() => undefined);
    // A process ended by a signal keeps no exit code: its signal tells that it has ended.
    if (this.child && this.child.exitCode === null && this.child.signalCode === null) {
      const exited = new Promise((r) => this.child.once('exit', r));
      this.child.kill('SIGTERM');
      await exited;
    }
  }
}

export function sql(file, text) {
  execFileSync('sqlite3', [file, text], {
    stdio: ['ignore', 'ignore', 'inherit'],
  });
}

export function sqlValue(file, text) {
  return execFileSync('sqlite3', [file, text], {
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'inherit'],
  }).trim();
}

// The shop, written straight into the database file with generated rows: three years of orders,
// expenses and draws up to today, so that every range of the screens holds some.
export function fillShop(file, lines) {
  const orders = Math.ceil(lines / 3);
  sql(
    file,
    `BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
INSERT INTO products (id, product_id, name, price, cost_method) SELECT i, 'P-' || i, '商品' || i, 1000 + i * 7 % 5000, 'per_unit' FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500)
INSERT INTO product_cost_items (id, product_id, label, unit_amount, sort_order) SELECT 10000 + i, 1 + i % 500, '原価', 100 + i % 700, i % 3 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${orders})
INSERT INTO orders (id, order_number, order_date, status, customer_name, shipping_income, discount, payment_fee)
SELECT 100000 + i, '#' || i, date('now', 'localtime', '-' || (i * 37 % 1095) || ' days'),
  CASE WHEN i % 20 = 0 THEN 'cancelled' WHEN i % 33 = 0 THEN 'refunded' ELSE 'paid' END,
  '顧客' || (i % 5000), (i % 2) * 600, (i % 5 = 0) * 300, (i % 3 = 0) * 120 FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${lines - 1})
INSERT INTO order_items (id, order_id, product_id, quantity, unit_price)
SELECT 1000000 + i, 100001 + i / 3, 1 + i * 13 % 500, 1 + i % 4, 500 + i * 11 % 15000 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
INSERT INTO expenses (id, expense_date, amount, category_id, is_common, allocation_method)
SELECT 2000000 + i, date('now', 'localtime', '-' || (i * 17 % 1095) || ' days'), 100 + i * 31 % 100000, 1 + i % 19,
  i % 10 = 0, CASE WHEN i % 10 = 0 THEN 'revenue' ELSE 'none' END FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
INSERT INTO inventory_entries (id, product_id, entry_date, type, quantity) SELECT 3000000 + i, 1 + i % 500, '2023-06-01', 'in', 10 + i % 90 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
INSERT INTO draws (id, draw_date, kind, amount) SELECT 4000000 + i, date('now', 'localtime', '-' || (i * 2) || ' days'), 'draw', 50000 FROM n;
DELETE FROM sync_outbox;
COMMIT;`,
  );
}

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
