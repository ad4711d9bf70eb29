// Screens opened while long file work runs on the desktop: 売上 and 経費, each timed from the click
// on its entry in the navigation until its rows are drawn, during a JSON backup, the finance
// workbook of every period, a JSON restore, a Shopify import, a database backup and the restore
// of that backup (last: the database then waits for the restart), against the same screen opened
// with the program idle (median of three). Bound: during the work, at most 1.5 times the idle
// time plus 300 ms. The shop: VELMORA_BENCH_LINES order lines (three to an order; 100,002 unless
// told), 500 products and 5,000 expenses; the import file holds a fifth as many one-line orders.
//
//   cd ui && VELMORA_BUILD_DIR=$PWD/../build node ../bench/long_work_screens.mjs
//
// Needs the desktop build (build/bin/velmora-finance) and the sqlite3 command-line tool.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Desktop, fillShop, median, shopLabel, shopLines, sleep } from './desktop_host.mjs';

const SCREENS = [
  { label: '売上', count: 'sales-count' },
  { label: '経費', count: 'expense-count' },
];

/** Milliseconds from the click on the screen's entry until its count and its first rows show. */
async function openScreen(page, { label, count }) {
  const started = performance.now();
  await page.locator('nav').getByRole('button', { name: label, exact: true }).click();
  await page.waitForFunction(
    (testId) => {
      const shown = document.querySelector(`[data-testid="${testId}"]`)?.textContent ?? '';
      return (
        /^[1-9][\d,]*件$/.test(shown.trim()) && document.querySelectorAll('main [role="row"], main tbody tr').length > 1
      );
    },
    count,
    { polling: 'raf', timeout: 600_000 },
  );
  return performance.now() - started;
}

async function leaveScreen(page) {
  await page.locator('nav').getByRole('button', { name: 'ダッシュボード', exact: true }).click();
  await page.getByRole('heading', { level: 1, name: 'ダッシュボード' }).waitFor();
}

/** Starts a bridge command without waiting for it; `running()` tells whether it has answered. */
async function startWork(page, cmd, args) {
  await page.evaluate(
    ([command, commandArgs]) => {
      const work = { done: false, result: undefined, error: undefined };
      window.__BENCH_WORK__ = work;
      window.__VELMORA_BRIDGE__
        .invoke(command, commandArgs)
        .then((result) => Object.assign(work, { done: true, result }))
        .catch((error) => Object.assign(work, { done: true, error: String(error) }));
    },
    [cmd, args],
  );
  return {
    running: () => page.evaluate(() => !window.__BENCH_WORK__.done),
    finished: async () => {
      await page.waitForFunction(() => window.__BENCH_WORK__.done, null, {
        timeout: 1_800_000,
        polling: 500,
      });
      const work = await page.evaluate(() => window.__BENCH_WORK__);
      if (work.error) throw new Error(`${cmd} failed: ${work.error}`);
      return work.result;
    },
  };
}

const invoke = (page, cmd, args = {}) => page.evaluate(([c, a]) => window.__VELMORA_BRIDGE__.invoke(c, a), [cmd, args]);

/** One long action: each screen clicked while it runs (one clicked after it ended is not counted). */
async function duringWork(page, name, cmd, args) {
  await leaveScreen(page);
  const startedAt = performance.now();
  const work = await startWork(page, cmd, args);
  // The work under way (its file being read or written) before the screen is asked for.
  await sleep(100);
  const times = {};
  for (const screen of SCREENS) {
    const clickedDuringWork = await work.running();
    const ms = await openScreen(page, screen);
    times[screen.label] = clickedDuringWork ? ms : null;
  }
  const result = await work.finished();
  const workSeconds = (performance.now() - startedAt) / 1000;
  console.log(JSON.stringify({ action: name, workSeconds, screensMs: times }));
  return { name, workSeconds, times, result };
}

const home = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-longwork-'));
const desktop = new Desktop(home);
try {
  await desktop.createDatabase();
  fillShop(desktop.databaseFile, shopLines);

  // The import's file in the configuration folder, which the scripted open dialog names.
  const importOrders = Math.ceil(shopLines / 5);
  const csv = path.join(desktop.configDir, 'bench-orders.csv');
  const lines = ['Name,Created at,Lineitem quantity,Lineitem name,Lineitem price,Lineitem sku'];
  for (let n = 0; n < importOrders; n++)
    lines.push(`#I${n + 1},2024-03-01 10:00:00 +0900,1,商品${1 + (n % 500)},1500,P-${1 + (n % 500)}`);
  fs.writeFileSync(csv, lines.join('\n') + '\n');
  process.env.VELMORA_E2E_OPEN_FILE = csv;
  process.env.VELMORA_TEST_SAVE_PATH = path.join(desktop.configDir, 'bench-finance.xlsx');

  await desktop.start();
  await desktop.secondsUntilHeading('ダッシュボード');
  const { page } = desktop;
  const idle = {};
  for (const screen of SCREENS) {
    const times = [];
    for (let n = 0; n < 3; n++) {
      await leaveScreen(page);
      times.push(await openScreen(page, screen));
    }
    idle[screen.label] = median(times);
  }
  console.log(JSON.stringify({ idleMs: idle }));

  const runs = [];
  const backup = await duringWork(page, 'JSON backup', 'backup.createJson', {});
  runs.push(backup);
  runs.push(await duringWork(page, 'finance workbook (全期間)', 'export.financeWorkbook', { period: 'all' }));
  runs.push(
    await duringWork(page, 'JSON restore', 'backup.restoreJsonFile', {
      path: backup.result.path,
    }),
  );
  const picked = await invoke(page, 'backup.chooseFile', { kind: 'csv' });
  runs.push(
    await duringWork(page, `import (${importOrders.toLocaleString('en-US')} orders)`, 'import.shopifyFile', {
      path: picked,
    }),
  );
  const dbBackup = await duringWork(page, 'DB backup', 'backup.createDb', {});
  runs.push(dbBackup);
  runs.push(await duringWork(page, 'DB restore', 'backup.restoreDb', { path: dbBackup.result.path }));
  await desktop.stop();

  console.log(`screens opened during long work, ${shopLabel}, click to rows drawn (bound: 1.5 x idle + 300 ms):`);
  for (const run of runs) {
    for (const screen of SCREENS) {
      const base = idle[screen.label];
      const ms = run.times[screen.label];
      const bound = 1.5 * base + 300;
      const verdict =
        ms === null
          ? 'clicked after the work ended, not counted'
          : `${(ms / base).toFixed(2)}x idle, ${(ms / bound).toFixed(2)} of the bound${ms <= bound ? '' : ' — OVER'}`;
      const shown = ms === null ? '-' : ms.toFixed(0);
      console.log(
        `  ${run.name} (${run.workSeconds.toFixed(1)} s): ${screen.label} ${shown} ms vs ${base.toFixed(0)} ms idle (${verdict})`,
      );
    }
  }
} finally {
  await desktop.stop();
  fs.rmSync(home, { recursive: true, force: true });
}
