// Browser-mode measure of the screens that list every product: from the click on "商品" or "在庫"
// in the sidebar until the rows in view show their figures (the products' cards, the stock rows),
// with 20 products and with 500 (median of nine each, the two sizes taking turns), the rows the
// page holds at that moment, and the ratio of the two times against its bound (1.5x).
//
//   cd ui && VELMORA_BUILD_DIR=$PWD/../build node ../bench/catalog_screens.mjs
//
// Needs the browser-mode build (build/bin/velmora-web) and Debian's Chromium.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from '../ui/node_modules/playwright-core/index.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = process.env.VELMORA_BUILD_DIR ?? path.resolve(here, '../build');
const BOUND = 1.5;
const ROUNDS = 9;

function startServer() {
  const child = spawn(path.join(buildDir, 'bin', 'velmora-web'), ['--port', '0'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  return new Promise((resolve, reject) => {
    const read = (chunk) => {
      output += chunk;
      const match = output.match(/http:\/\/127\.0\.0\.1:\d+\//);
      if (match) resolve({ child, url: match[0] });
    };
    child.stdout.on('data', read);
    child.stderr.on('data', read);
    child.once('exit', () => reject(new Error(`velmora-web ended:\n${output}`)));
  });
}

// Runs before the page's scripts: the page's bridge socket also carries the bench's own commands
// (string ids, which the application's client passes over), so that the products are written to the
// session the page shows and no message of the page is relayed through the bench.
function shareBridgeSocket() {
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    constructor(...args) {
      super(...args);
      const pending = new Map();
      let next = 0;
      let key = null;
      this.addEventListener('message', (message) => {
        const data = JSON.parse(String(message.data));
        if (data.event === 'bridge.ready') key = data.data.key;
        else if (typeof data.id === 'string' && pending.has(data.id)) {
          pending.get(data.id)(data);
          pending.delete(data.id);
        }
      });
      window.__benchCall = (cmd, args) =>
        new Promise((resolve) => {
          const id = `bench-${++next}`;
          pending.set(id, resolve);
          this.send(JSON.stringify({ id, key, cmd, args }));
        });
    }
  };
}

async function benchCall(page, cmd, args = {}) {
  const reply = await page.evaluate(({ cmd, args }) => window.__benchCall(cmd, args), { cmd, args });
  if (!reply.ok) throw new Error(`${cmd}: ${reply.error}`);
  return reply.result;
}

const productInput = (n) => ({
  productId: `P-${n}`,
  sku: `SKU-${n}`,
  name: `商品 ${String(n).padStart(4, '0')}`,
  category: 'Tシャツ',
  variation: '',
  size: 'M',
  color: '',
  price: 1000 + n,
  imagePath: '',
  memo: '',
  saleStartDate: null,
  saleEndDate: null,
  costMethod: 'per_unit',
  breakEvenInitialCost: 0,
});

// The screens measured: the sidebar entry clicked, the rows that show its products, and a text
// every row holds once its figures are in (a product without costs shows a margin rate of 100.00%;
// a stock row its count in 個).
const SCREENS = [
  { entry: '商品', rows: '[data-testid="product-card"]', figures: '100.00%' },
  { entry: '在庫', rows: '[data-testid="stock-row"]', figures: '個' },
];

// In the page: clicks the screen's sidebar entry and waits frame by frame until its rows are drawn
// with their figures.
async function timeScreen({ entry, rows, figures }) {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const nav = [...document.querySelectorAll('nav button')];
  const started = performance.now();
  nav.find((button) => button.textContent.trim() === entry).click();
  let firstRowsMs = null;
  for (;;) {
    await frame();
    const drawn = document.querySelectorAll(rows);
    if (drawn.length > 0) firstRowsMs ??= performance.now() - started;
    if (drawn.length > 0 && drawn[0].textContent.includes(figures)) {
      return {
        ms: performance.now() - started,
        firstRowsMs,
        rows: drawn.length,
      };
    }
    if (performance.now() - started > 30_000) throw new Error(`the ${entry} screen showed no figures in 30 s`);
  }
}

/** A page of its own session with `count` products, its gated stock screen opened once. */
async function preparePage(browser, url, count) {
  const page = await browser.newPage({
    viewport: { width: 1280, height: 820 },
  });
  await page.addInitScript(shareBridgeSocket);
  await page.goto(url);
  await page.getByRole('heading', { name: 'ようこそ' }).waitFor();
  for (let step = 0; step < 4; step++) await page.getByRole('button', { name: '次へ' }).click();
  await page.getByRole('button', { name: '開始する' }).click();
  await page.getByRole('heading', { name: 'ダッシュボード' }).waitFor();
  for (let n = 1; n <= count; n++)
    await benchCall(page, 'repository.createProduct', {
      input: productInput(n),
    });
  await benchCall(page, 'store.refresh');
  // 在庫 asks once per page whether to open it; answered here, so that the timing holds no question.
  await page.locator('nav').getByRole('button', { name: '在庫', exact: true }).click();
  await page.getByRole('dialog', { name: 'ページはロックされています' }).getByRole('button', { name: 'はい' }).click();
  await page.locator('[data-testid="stock-row"]').first().waitFor();
  return {
    page,
    count,
    screens: SCREENS.map((screen) => ({
      screen,
      times: [],
      firstRows: [],
      rows: 0,
    })),
  };
}

/** One round: for each screen, back to the dashboard, a pause, then the screen timed. */
async function round(run) {
  const { page } = run;
  for (const measured of run.screens) {
    await page.locator('nav').getByRole('button', { name: 'ダッシュボード', exact: true }).click();
    await page.getByRole('heading', { name: 'ダッシュボード' }).waitFor();
    await page.waitForTimeout(300);
    const shown = await page.evaluate(timeScreen, measured.screen);
    measured.times.push(shown.ms);
    measured.firstRows.push(shown.firstRowsMs);
    measured.rows = shown.rows;
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];

const { child, url } = await startServer();
const browser = await chromium.launch({
  executablePath: process.env.VELMORA_CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu'],
});
try {
  const few = await preparePage(browser, url, 20);
  const many = await preparePage(browser, url, 500);
  // The two sizes take turns, so that a change of the machine's load falls on both alike.
  for (let n = 0; n < ROUNDS; n++) {
    await round(few);
    await round(many);
  }
  let within = true;
  for (const [k, { screen }] of few.screens.entries()) {
    for (const run of [few, many]) {
      const { times, firstRows, rows } = run.screens[k];
      console.log(
        `${screen.entry} screen, ${run.count} products: ${median(times).toFixed(0)} ms median ` +
          `(${[...times]
            .sort((a, b) => a - b)
            .map((t) => t.toFixed(0))
            .join(', ')}), ` +
          `first rows drawn ${median(firstRows).toFixed(0)} ms, ${rows} rows in the page`,
      );
    }
    const ratio = median(many.screens[k].times) / median(few.screens[k].times);
    console.log(
      `${screen.entry}, 500 against 20: ${ratio.toFixed(2)}x (bound ${BOUND}x) ${ratio <= BOUND ? 'within' : 'OVER'}`,
    );
    within &&= ratio <= BOUND;
  }
  process.exitCode = within ? 0 : 1;
} finally {
  await browser.close();
  child.kill('SIGTERM');
}
