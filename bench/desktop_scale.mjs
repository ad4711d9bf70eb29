// Desktop measurements at scale: the program's start to its first page (the dashboard) read over
// CDP, and on until the dashboard shows its figures; the page reloaded with nothing written, until
// the heading and until the figures show (medians of five). The quick sale as the user makes it: the
// dialog opened from the quick-entry menu, filled, and timed from the click on its save button
// until the page is quiet (the dialog's own requests all answered and the dashboard drawn with the
// new figures); for comparison, the sale's writes sent to the bridge directly (medians of five).
// The summed proportional set size of the program's processes, told apart into its anonymous,
// file-backed and shared-memory parts, and the largest bridge message (reply or event) during the
// start and the sales. In a start of their own: the dashboard's range and ranking-measure changes,
// each from the click until the page draws the new figures, and, with the shop, the orders screen
// scrolled to its last order. Runs once with an empty database and once with a shop of 100,002
// order lines (three to an order), 500 products and 5,000 expenses, and prints both with their
// ratios, and the start with the shop against 1.5 times the empty start plus a plain read of the
// shop's order tables.
//
//   cd ui && VELMORA_BUILD_DIR=$PWD/../build node ../bench/desktop_scale.mjs
//
//
// Needs the desktop build (build/bin/velmora-finance, build/bin/plain_table_read) and the sqlite3
// command-line tool.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Desktop, buildDir, fillShop, median, shopLabel, shopLines, sleep, sqlValue } from './desktop_host.mjs';

// VELMORA_BENCH_SKIP_SCROLL=1 leaves out the orders scroll (minutes at 100,000 lines) for quick runs;
// the orders list is still moved to its end at once and must show the oldest order there.
const skipScroll = process.env.VELMORA_BENCH_SKIP_SCROLL === '1';

// Runs before the page's scripts: every text the page parses as JSON is measured, which takes in
// every message of the web channel (the channel's envelope and the bridge's reply or event in it).
function measureBridge() {
  const sizes = { largest: 0, largestWhat: '' };
  window.__VELMORA_SIZES__ = sizes;
  const parse = JSON.parse;
  JSON.parse = function (text, reviver) {
    if (typeof text === 'string' && text.length > sizes.largest) {
      // A slice of a long string keeps the whole string alive in V8: the head is copied out so
      // that the measure holds no message it measured.
      const head = Array.from(text.slice(0, 80)).join('');
      Object.assign(sizes, { largest: text.length, largestWhat: head });
    }
    return parse.call(this, text, reviver);
  };
}

// Proportional set size (kB) of a process and each of its descendants, by process.
function pssByProcess(pid) {
  const children = (p) => {
    try {
      return fs.readFileSync(`/proc/${p}/task/${p}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number);
    } catch {
      return [];
    }
  };
  const processes = [];
  const queue = [{ p: pid, parentKind: null }];
  while (queue.length) {
    const { p, parentKind } = queue.shift();
    let kind = null;
    try {
      const rollup = fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      kind = fs.readFileSync(`/proc/${p}/cmdline`, 'utf8').match(/--type=([a-z-]+)/)?.[1] ?? 'main';
      // A process forked from the zygote (the page's renderer) keeps the zygote's command line.
      if (kind === 'zygote' && parentKind === 'zygote') kind = 'renderer';
      const field = (name) => Number(rollup.match(new RegExp(`^${name}:\\s+(\\d+)`, 'm'))?.[1] ?? 0);
      processes.push({
        kind,
        kB: field('Pss'),
        anonKB: field('Pss_Anon'),
        fileKB: field('Pss_File'),
        shmemKB: field('Pss_Shmem'),
      });
    } catch {
      // a process that ended meanwhile
    }
    queue.push(...children(p).map((child) => ({ p: child, parentKind: kind })));
  }
  return processes;
}

// The summed PSS once the page has settled: the median of several samples a second apart, with
// the processes' shares (MB) of the median sample.
async function settledPss(pid) {
  await sleep(3000);
  const samples = [];
  for (let n = 0; n < 7; n += 1) {
    const processes = pssByProcess(pid);
    samples.push({
      total: processes.reduce((sum, p) => sum + p.kB, 0),
      processes,
    });
    await sleep(1000);
  }
  const middle = median(samples.map((s) => s.total));
  const shares = {};
  const { processes } = samples.find((s) => s.total === middle);
  for (const p of processes) {
    shares[p.kind] = Math.round(((shares[p.kind] ?? 0) + p.kB / 1024) * 10) / 10;
  }
  // File-backed pages (the web engine's libraries above all) are shared with every other process
  // on the machine that maps them, so their share moves with what else runs: told apart here from
  // the anonymous pages (heaps, the page's JS), which are the program's own, and the shared memory.
  const sum = (key) => processes.reduce((total, p) => total + p[key], 0);
  return {
    kB: middle,
    anonKB: sum('anonKB'),
    fileKB: sum('fileKB'),
    shmemKB: sum('shmemKB'),
    shares,
  };
}

/** A settled PSS sample in MB: the total and its anonymous, file-backed and shared-memory parts. */
const pssMB = ({ kB, anonKB, fileKB, shmemKB }) => ({
  total: kB / 1024,
  anon: anonKB / 1024,
  file: fileKB / 1024,
  shmem: shmemKB / 1024,
});

/** One line per part of the PSS: empty, full and their ratio. */
function reportPss(what, empty, full) {
  const parts = [
    ['total', 'total'],
    ['anonymous', 'anon'],
    ['file-backed', 'file'],
    ['shared memory', 'shmem'],
  ];
  console.log(`memory (summed PSS of the program's processes) ${what}:`);
  for (const [name, key] of parts) {
    const ratio = empty[key] > 0 ? `${(full[key] / empty[key]).toFixed(2)}x` : 'n/a';
    console.log(`  ${name}: ${empty[key].toFixed(1)} MB empty, ${full[key].toFixed(1)} MB full (${ratio})`);
  }
}

// Seconds of a plain read of the shop's orders and their lines (the sqlite3 interface, each row and
// column once; median of three): with the empty start, what the start with the shop is held to.
function plainReadSeconds(file) {
  const reader = path.join(buildDir, 'bin', 'plain_table_read');
  return Number(
    execFileSync(reader, [file, 'orders', 'order_items'], {
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'ignore'],
    }).trim(),
  );
}

// The dashboard's choices, each with the key the page sends to the core. Every change moves away
// from the choice before it; each list ends on the page's starting choice.
const DASHBOARD_RANGES = [
  ['7日', '7d'],
  ['3ヶ月', '3m'],
  ['6ヶ月', '6m'],
  ['1年', '1y'],
  ['全期間', 'all'],
  ['30日', '30d'],
];
const RANKING_MEASURES = [
  ['売上', 'revenue'],
  ['販売数', 'quantity'],
  ['利益率', 'netMarginPct'],
  ['利益額', 'netProfit'],
];

// In the page: a probe of the dashboard. It counts the dashboard figures the page receives from the
// core (each reply whose result holds a draw summary) and keeps the last; `shows(figures)` tells
// whether the page draws those figures (cards, ranking order, the charts' bars and slices, the flow
// card's period); `drawn(since, figures)` waits frame by frame until a new answer has come and the
// page shows the figures (`figures()` gives them once the answer is in) and returns the time of the
// frame that draws them.
function installDashboardProbe() {
  const answers = { count: 0, last: null };
  const parse = JSON.parse;
  JSON.parse = function (text, reviver) {
    const value = parse.call(this, text, reviver);
    if (value !== null && typeof value === 'object' && value.result?.drawSummary !== undefined) {
      answers.count += 1;
      answers.last = value.result;
    }
    return value;
  };
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  // A task queued behind the render that an answer has scheduled.
  const afterQueuedTasks = () =>
    new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve();
      channel.port2.postMessage(0);
    });
  const yen = (n) => `${n < 0 ? '-' : ''}¥${Math.abs(n).toLocaleString('ja-JP')}`;
  const dateJa = (t) => `${t.slice(0, 4)}年${Number(t.slice(5, 7))}月${Number(t.slice(8, 10))}日`;
  const shows = (expected) => {
    const { start, end } = expected.range;
    const flowTitle = `利益の流れ（期間: ${start === '0000-01-01' ? '全期間' : `${dateJa(start)} 〜 ${dateJa(end)}`}）`;
    const cardValues = [
      expected.stats.totalRevenue,
      expected.stats.otherExpenses,
      expected.stats.grossProfit,
      expected.stats.netProfit,
    ].map(yen);
    const cards = document.querySelector('[aria-label="主要指標"]')?.textContent ?? '';
    if (!cardValues.every((value) => cards.includes(value))) return false;
    if (!document.body.textContent.includes(`${expected.orderCount}件の注文データ`)) return false;
    const ranked = [...document.querySelectorAll('ol[aria-label="商品別利益ランキング"] > li')].map(
      (li) => li.textContent,
    );
    if (ranked.length !== expected.ranking.length) return false;
    if (
      !expected.ranking.every(
        (row, i) => ranked[i].startsWith(`${i + 1}${row.name}`) && ranked[i].includes(yen(row.netProfit)),
      )
    )
      return false;
    // The trend's bars and the donut's slices, one drawn per figure that is not zero.
    const bars = expected.chart.flatMap((p) => [p.revenue, p.expense, p.profit]).filter((value) => value !== 0).length;
    if (document.querySelectorAll('main .dashboard-trend-bar').length !== bars) return false;
    const slices = expected.breakdown.filter((row) => row.amount !== 0).length;
    if (document.querySelectorAll('main .dashboard-donut-slice').length !== slices) return false;
    return document.body.textContent.includes(flowTitle);
  };
  const drawn = async (since, startedAt, figures, what) => {
    for (;;) {
      await frame();
      if (answers.count > since) {
        await afterQueuedTasks();
        if (shows(figures())) {
          await frame();
          return performance.now();
        }
      }
      if (performance.now() - startedAt > 60_000)
        throw new Error(`${what}: the dashboard did not show the figures within a minute`);
    }
  };
  window.__VELMORA_DASHBOARD_PROBE__ = {
    answers,
    shows,
    drawn,
    frame,
    afterQueuedTasks,
  };
}

// The dashboard's figures as the core gives them for its first choices (30日, 利益額).
const dashboardFigures = (page) =>
  page.evaluate(() =>
    window.__VELMORA_BRIDGE__.invoke('analytics.dashboard', {
      range: '30d',
      metric: 'netProfit',
    }),
  );

// Waits until the page shows `figures`, as the dashboard probe checks them.
async function dashboardShows(page, figures) {
  await page.evaluate(installDashboardProbe);
  await page.waitForFunction((expected) => window.__VELMORA_DASHBOARD_PROBE__.shows(expected), figures, {
    polling: 'raf',
    timeout: 120_000,
  });
}

/**
 * Seconds from the start of the desktop's process until the dashboard shows the figures the core
 * gives for its first choices. The core is asked once the heading shows; its answer comes after
 * the page's own.
 */
async function secondsUntilDashboardFigures(desktop) {
  await dashboardShows(desktop.page, await dashboardFigures(desktop.page));
  return (performance.now() - desktop.startedAt) / 1000;
}

/**
 * The page reloaded `rounds` times with nothing written, each timed from the reload until the
 * dashboard's heading shows and until the dashboard shows its figures (asked for before the
 * reloads, so that the bench adds no request to the timed ones); seconds of each, and the data
 * store's version and what the page holds after the last.
 */
async function timeUnchangedReloads(desktop, held, rounds = 5) {
  const figures = await dashboardFigures(desktop.page);
  const heading = [];
  const shown = [];
  for (let n = 0; n < rounds; ++n) {
    const reloadAt = performance.now();
    await desktop.page.reload();
    await desktop.page.getByRole('heading', { name: 'ダッシュボード' }).waitFor({ timeout: 120_000 });
    heading.push((performance.now() - reloadAt) / 1000);
    await dashboardShows(desktop.page, figures);
    shown.push((performance.now() - reloadAt) / 1000);
    // The page's boot starts the scheduled backup and the sync after its first screen.
    await sleep(1000);
  }
  return { heading, figures: shown, after: await held() };
}

// In the page: the figures the core gives for a range and measure are first asked for directly
// (the bridge round trip is returned too); then a click on the choice `label` under the card
// titled `card`, and frame by frame until the page has received its answer and shows those
// figures. Milliseconds from the click to the frame that draws them.
async function timeDashboardChange({ card, label, range, metric }) {
  const probe = window.__VELMORA_DASHBOARD_PROBE__;
  const askedAt = performance.now();
  const expected = await window.__VELMORA_BRIDGE__.invoke('analytics.dashboard', { range, metric });
  const bridgeMs = performance.now() - askedAt;

  const title = [...document.querySelectorAll('main *')].find((e) => e.children.length === 0 && e.textContent === card);
  const button = [...(title?.parentElement?.querySelectorAll('button') ?? [])].find(
    (b) => b.textContent.trim() === label,
  );
  if (!button) throw new Error(`no choice ${label} beside ${card}`);
  const before = probe.answers.count;
  const clickedAt = performance.now();
  button.click();
  const drawnAt = await probe.drawn(before, clickedAt, () => expected, label);
  return { ms: drawnAt - clickedAt, bridgeMs };
}

// In the page, the dashboard showing: a quick sale of one piece of `productId` dated today, written
// through the repository's commands (the order, then the store's sales refreshed), and frame by frame until the dashboard shows the figures it received for the new
// version. Milliseconds from the write until the frame that draws them. Checked afterwards, outside
// the time: the core's figures asked directly are the ones the page shows.
async function timeDashboardSale({ productId, range, metric }) {
  const probe = window.__VELMORA_DASHBOARD_PROBE__;
  const bridge = window.__VELMORA_BRIDGE__;
  const now = new Date();
  const today = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`;
  const before = probe.answers.count;
  const startedAt = performance.now();
  await bridge.invoke('repository.createOrder', {
    input: {
      orderNumber: `#bench-sale-${Date.now()}`,
      orderDate: today,
      status: 'paid',
      channel: 'Shopify',
      paymentMethod: '',
      customerName: '',
      shippingIncome: 0,
      discount: 0,
      paymentFee: 0,
      memo: '',
      items: [{ productId, variant: '', quantity: 1, unitPrice: 1000 }],
    },
  });
  await bridge.invoke('store.refreshSales');
  const drawnAt = await probe.drawn(before, startedAt, () => probe.answers.last, 'quick sale');
  await new Promise((settled) => setTimeout(settled, 300));
  const expected = await bridge.invoke('analytics.dashboard', {
    range,
    metric,
  });
  if (!probe.shows(expected))
    throw new Error('quick sale: the dashboard does not show the figures the core gives for the new version');
  return drawnAt - startedAt;
}

// In the page: a watch on the bridge's requests. The bridge writes each request as JSON text
// ({ id, key, cmd, args }) and parses each reply ({ id, ok, ... }); the watch keeps the ids still
// unanswered and the requests sent since `mark()`, each with the times it was sent and answered.
// It keeps no key.
function installBridgeWatch() {
  const watch = {
    pending: new Map(),
    sent: [],
    mark() {
      this.sent = [];
    },
  };
  const stringify = JSON.stringify;
  JSON.stringify = function (value, ...rest) {
    if (
      value !== null &&
      typeof value === 'object' &&
      typeof value.id === 'number' &&
      typeof value.cmd === 'string' &&
      'key' in value
    ) {
      const request = {
        cmd: value.cmd,
        sentAt: performance.now(),
        answeredAt: null,
      };
      watch.pending.set(value.id, request);
      watch.sent.push(request);
    }
    return stringify.call(this, value, ...rest);
  };
  const parse = JSON.parse;
  JSON.parse = function (text, reviver) {
    const value = parse.call(this, text, reviver);
    if (
      value !== null &&
      typeof value === 'object' &&
      typeof value.id === 'number' &&
      'ok' in value &&
      watch.pending.has(value.id)
    ) {
      watch.pending.get(value.id).answeredAt = performance.now();
      watch.pending.delete(value.id);
    }
    return value;
  };
  window.__VELMORA_BRIDGE_WATCH__ = watch;
}

// In the page, with the quick-sale dialog open and filled: waits until no request is outstanding
// (the dialog's running total), then clicks the save button and waits frame by frame until the
// page is quiet: the dialog closed, no request outstanding, a dashboard answer received after the
// click and drawn. Milliseconds from the click to that frame, with the requests sent meanwhile
// (when each was sent and answered, in ms after the click).
// Checked afterwards, outside the time: the figures drawn are the core's for the new version.
async function timeQuickSaleDialog({ title, save, range, metric }) {
  const probe = window.__VELMORA_DASHBOARD_PROBE__;
  const watch = window.__VELMORA_BRIDGE_WATCH__;
  const { frame, afterQueuedTasks } = probe;
  const dialogOpen = () => [...document.querySelectorAll('[role="dialog"]')].some((d) => d.textContent.includes(title));
  const dialog = [...document.querySelectorAll('[role="dialog"]')].find((d) => d.textContent.includes(title));
  const button = [...(dialog?.querySelectorAll('button') ?? [])].find((b) => b.textContent.trim() === save);
  if (!button) throw new Error(`quick-sale dialog: no button ${save}`);
  for (const waitedAt = performance.now(); watch.pending.size > 0; ) {
    if (performance.now() - waitedAt > 30_000)
      throw new Error('quick-sale dialog: requests still outstanding before the save');
    await frame();
  }
  const before = probe.answers.count;
  // The first frame at which each part of the quiet page held, to show where the time went.
  const firstHeld = { dialogClosed: null, answered: null, drawn: null };
  const conditions = {
    dialogClosed: () => !dialogOpen(),
    answered: () => probe.answers.count > before,
    drawn: () => probe.answers.count > before && probe.shows(probe.answers.last),
  };
  const quiet = () => {
    for (const [name, holds] of Object.entries(conditions)) {
      if (firstHeld[name] === null && holds()) firstHeld[name] = performance.now() - clickedAt;
    }
    return Object.values(conditions).every((holds) => holds()) && watch.pending.size === 0;
  };
  watch.mark();
  const clickedAt = performance.now();
  button.click();
  for (;;) {
    await frame();
    if (quiet()) {
      // Whatever the drawn answer set going (effects, a further request) gets its turn first.
      await afterQueuedTasks();
      await frame();
      if (quiet()) break;
    }
    if (performance.now() - clickedAt > 60_000) {
      throw new Error(
        `quick-sale dialog: not quiet within a minute (${watch.pending.size} outstanding, sent ${watch.sent.map((r) => r.cmd).join(', ')})`,
      );
    }
  }
  const ms = performance.now() - clickedAt;
  const calls = watch.sent.map(({ cmd, sentAt, answeredAt }) => ({
    cmd,
    sentMs: sentAt - clickedAt,
    answeredMs: answeredAt - clickedAt,
  }));
  await new Promise((settled) => setTimeout(settled, 300));
  const expected = await window.__VELMORA_BRIDGE__.invoke('analytics.dashboard', { range, metric });
  if (!probe.shows(expected))
    throw new Error('quick-sale dialog: the dashboard does not show the figures the core gives for the new version');
  return { ms, calls, firstHeld };
}

/** Median (ms) of `rounds` sales through the quick-sale dialog, opened and filled as a user does. */
async function measureDialogSales(page, productId, rounds = 5) {
  const title = '＋ 売上追加';
  const save = '売上を登録';
  await page.evaluate(installDashboardProbe);
  await page.evaluate(installBridgeWatch);
  const sales = [];
  for (let round = 0; round < rounds; round += 1) {
    await page.getByRole('button', { name: 'クイック登録' }).click();
    await page.getByRole('menuitem', { name: '売上を追加' }).click();
    const dialog = page.getByRole('dialog', { name: title });
    await dialog.getByRole('combobox', { name: '商品', exact: true }).selectOption(String(productId));
    await dialog.getByLabel('数量').fill('1');
    await dialog.getByLabel('単価 (円)').fill('1000');
    await dialog.getByTestId('sale-total').getByText('¥1,000').waitFor({ timeout: 30_000 });
    const sale = await page.evaluate(timeQuickSaleDialog, {
      title,
      save,
      range: '30d',
      metric: 'netProfit',
    });
    sales.push(sale);
    await sleep(500);
  }
  const times = sales.map((sale) => sale.ms);
  const middle = median(times);
  // The requests of the round nearest the median, to show where its time went.
  const { calls, firstHeld } = sales.reduce((best, sale) =>
    Math.abs(sale.ms - middle) < Math.abs(best.ms - middle) ? sale : best,
  );
  return { ms: middle, allMs: times, calls, firstHeld };
}

/** Medians (ms) of `rounds` changes to each range and each ranking measure, and of the bridge's answer alone. */
async function measureDashboardChanges(page, rounds = 5) {
  await page.evaluate(installDashboardProbe);
  const times = {};
  const change = async (card, [label, key], args) => {
    const { ms, bridgeMs } = await page.evaluate(timeDashboardChange, {
      card,
      label,
      ...args,
    });
    (times[label] ??= { ms: [], bridgeMs: [] }).ms.push(ms);
    times[label].bridgeMs.push(bridgeMs);
  };
  for (let round = 0; round < rounds; round += 1) {
    for (const choice of DASHBOARD_RANGES)
      await change('売上推移', choice, {
        range: choice[1],
        metric: 'netProfit',
      });
  }
  for (let round = 0; round < rounds; round += 1) {
    for (const choice of RANKING_MEASURES)
      await change('商品別利益ランキング', choice, {
        range: '30d',
        metric: choice[1],
      });
  }
  return Object.fromEntries(
    Object.entries(times).map(([label, t]) => [label, { ms: median(t.ms), bridgeMs: median(t.bridgeMs) }]),
  );
}

// In the page: the orders list scrolled a view's height at a time to its end; after each step,
// frame by frame until every row in view shows its cards. A step whose view stays without cards
// for 10 s fails. A list longer than the tallest scroll box moves through more than a view's rows
// per view scrolled: a step that leaves a gap after the rows seen is taken back and halved, so that
// every order is still seen. Returns the time, the steps, the orders seen and the last order shown.
async function scrollOrdersToEnd() {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const scroller = document.querySelector('main article[aria-label^="注文 "]')?.closest('.overflow-y-auto');
  if (!scroller) throw new Error('no order card on the orders screen');
  const inView = () => {
    const box = scroller.getBoundingClientRect();
    const rows = [...scroller.querySelectorAll('[data-index]')].filter((row) => {
      const r = row.getBoundingClientRect();
      return r.bottom > box.top && r.top < box.bottom;
    });
    return {
      first: Math.min(...rows.map((row) => Number(row.dataset.index))),
      last: Math.max(...rows.map((row) => Number(row.dataset.index))),
      numbers: rows.flatMap((row) =>
        [...row.querySelectorAll('article')].map((a) => a.getAttribute('aria-label').slice('注文 '.length)),
      ),
      waiting: rows.reduce((n, row) => n + row.querySelectorAll('.animate-pulse').length, 0),
    };
  };
  const seen = new Set();
  let steps = 0;
  let stepsNotFilledAtOnce = 0;
  let longestStepMs = 0;
  let step = scroller.clientHeight;
  let lastRow = -1;
  const started = performance.now();
  for (;;) {
    const stepAt = performance.now();
    let view;
    for (let first = true; ; first = false) {
      await frame();
      view = inView();
      if (view.numbers.length > 0 && view.waiting === 0) break;
      if (first) stepsNotFilledAtOnce += 1;
      if (performance.now() - stepAt > 10_000) {
        throw new Error(
          `step ${steps}: no order shown at ${scroller.scrollTop} px of ${scroller.scrollHeight} (${view.waiting} still waiting)`,
        );
      }
    }
    longestStepMs = Math.max(longestStepMs, performance.now() - stepAt);
    if (view.first > lastRow + 1) {
      scroller.scrollTop -= step;
      step /= 2;
      continue;
    }
    lastRow = view.last;
    view.numbers.forEach((number) => seen.add(number));
    if (scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1) {
      return {
        ms: performance.now() - started,
        steps,
        seen: seen.size,
        last: view.numbers.at(-1),
        stepsNotFilledAtOnce,
        longestStepMs,
      };
    }
    scroller.scrollTop += step;
    steps += 1;
  }
}

// In the page: the orders list moved to its end at once, frame by frame until the view has settled
// at the list's end (rows measured taller than estimated lengthen it) and the rows in view show
// their cards (at most 30 s). Returns the last order shown and the scroll box's height.
async function jumpOrdersToEnd() {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const scroller = document.querySelector('main article[aria-label^="注文 "]')?.closest('.overflow-y-auto');
  if (!scroller) throw new Error('no order card on the orders screen');
  const started = performance.now();
  scroller.scrollTop = scroller.scrollHeight;
  for (;;) {
    await frame();
    const box = scroller.getBoundingClientRect();
    const cards = [...scroller.querySelectorAll('article')].filter((card) => {
      const r = card.getBoundingClientRect();
      return r.bottom > box.top && r.top < box.bottom;
    });
    const atEnd = scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1;
    if (atEnd && cards.length > 0 && scroller.querySelectorAll('.animate-pulse').length === 0) {
      return {
        last: cards.at(-1).getAttribute('aria-label').slice('注文 '.length),
        height: scroller.scrollHeight,
      };
    }
    if (performance.now() - started > 30_000)
      throw new Error(`no order shown at the end of ${scroller.scrollHeight} px`);
  }
}

/**
 * The orders screen opened (its gate answered) and moved to its end at once, then (unless the
 * scroll is skipped) scrolled from its start to its end; checks that the oldest order is shown last.
 */
async function scrollOrders(desktop) {
  const { page } = desktop;
  const oldest = sqlValue(desktop.databaseFile, 'SELECT order_number FROM orders ORDER BY order_date, id LIMIT 1');
  await page.locator('nav').getByRole('button', { name: '注文', exact: true }).click();
  await page.getByRole('dialog', { name: 'ページはロックされています' }).getByRole('button', { name: 'はい' }).click();
  await page.locator('main article').first().waitFor({ timeout: 120_000 });
  const count = Number((await page.getByTestId('order-count').textContent()).replace(/\D/g, ''));
  const jumped = await page.evaluate(jumpOrdersToEnd);
  if (jumped.last !== oldest)
    throw new Error(`the orders list's end shows ${jumped.last}, not the oldest order ${oldest}`);
  console.log(
    `orders list moved to its end: ${jumped.last} of ${count} orders shown last, in a box of ${jumped.height} px`,
  );
  if (skipScroll) return null;
  await page.evaluate(() => {
    document.querySelector('main article')?.closest('.overflow-y-auto')?.scrollTo(0, 0);
  });
  await page.evaluate(measureBridge);
  const scrolled = await page.evaluate(scrollOrdersToEnd);
  const sizes = await page.evaluate(() => window.__VELMORA_SIZES__);
  if (scrolled.last !== oldest)
    throw new Error(`the orders list ends on ${scrolled.last}, not on the oldest order ${oldest}`);
  if (scrolled.seen !== count) throw new Error(`${scrolled.seen} of ${count} orders were shown while scrolling`);
  return {
    ...scrolled,
    count,
    largest: sizes.largest,
    largestWhat: sizes.largestWhat,
  };
}

/** A start of its own for the screens: the dashboard's changes and, with the shop, the orders scrolled. */
async function measureScreens(desktop, label, { scroll }) {
  await desktop.start();
  await desktop.secondsUntilHeading('ダッシュボード');
  // The dashboard as a user's start leaves it: loaded once, no reload and no bench write before.
  const freshPss = await settledPss(desktop.child.pid);
  const dashboard = await measureDashboardChanges(desktop.page);
  const orders = scroll ? await scrollOrders(desktop) : null;
  await desktop.stop();
  const row = {
    label,
    freshPss: pssMB(freshPss),
    freshPssByProcessMB: freshPss.shares,
    dashboard,
    orders,
  };
  console.log(JSON.stringify(row));
  return row;
}

function reportScreens(empty, full) {
  console.log('dashboard change, click to figures drawn (median ms; bridge answer alone in brackets):');
  for (const [label, figures] of Object.entries(full.dashboard)) {
    const before = empty.dashboard[label];
    console.log(
      `  ${label}: ${before.ms.toFixed(1)} (${before.bridgeMs.toFixed(1)}) empty, ${figures.ms.toFixed(1)} (${figures.bridgeMs.toFixed(1)}) full (${(figures.ms / before.ms).toFixed(2)}x)`,
    );
  }
  const o = full.orders;
  if (!o) return;
  console.log(
    `orders scrolled to the end: ${o.seen} of ${o.count} orders in ${o.steps} steps, ${(o.ms / 1000).toFixed(1)} s, last ${o.last}; ` +
      `longest step ${o.longestStepMs.toFixed(0)} ms; ${o.stepsNotFilledAtOnce} steps not filled at their first frame; largest bridge message ${o.largest} (${o.largestWhat})`,
  );
}

// One run: start, dashboard, quick sale, memory, largest message.
async function measure(desktop, label) {
  await desktop.start();
  await desktop.page.context().addInitScript(measureBridge);
  // The measured start: the page loaded again with the bridge measured, against a running core
  // (a full refresh when the first page's start wrote, as its first scheduled backup does);
  // the process start itself is timed on the first load.
  const firstPage = await desktop.secondsUntilHeading('ダッシュボード');
  const firstFigures = await secondsUntilDashboardFigures(desktop);
  const reloadAt = performance.now();
  await desktop.page.reload();
  await desktop.page.getByRole('heading', { name: 'ダッシュボード' }).waitFor({ timeout: 120_000 });
  const pageLoad = (performance.now() - reloadAt) / 1000;
  await sleep(1000);
  // Again with nothing written since the core's last read: the core answers from what it holds,
  // and the page shows the same data as before.
  const held = () =>
    desktop.page.evaluate(async () => {
      const bridge = window.__VELMORA_BRIDGE__;
      const { version, products, soldByProduct } = await bridge.invoke('store.snapshot', {
        fields: ['version', 'products', 'soldByProduct'],
      });
      const orders = await bridge.invoke('store.list', {
        list: 'orders',
        offset: 0,
        limit: 1,
      });
      return {
        version,
        data: JSON.stringify({ products, soldByProduct, orders }),
      };
    });
  const heldBefore = await held();
  const unchangedReload = await timeUnchangedReloads(desktop, held);
  const heldAfter = unchangedReload.after;
  if (heldAfter.data !== heldBefore.data) throw new Error(`${label}: the reloads with nothing written show other data`);
  // The store's version rises with every full read: kept, the core read nothing.
  const unchangedReloadRead = heldAfter.version !== heldBefore.version;
  await sleep(1000);
  const sale = await desktop.page.evaluate(async () => {
    const bridge = window.__VELMORA_BRIDGE__;
    let products = await bridge.invoke('store.snapshot', {
      fields: ['products', 'version'],
    });
    if (products.products.length === 0) {
      // An empty database has nothing to sell: one product, written before the timing.
      await bridge.invoke('repository.createProduct', {
        input: {
          productId: 'P-1',
          sku: '',
          name: 'Tee',
          category: '',
          variation: '',
          size: '',
          color: '',
          price: 1000,
          imagePath: '',
          memo: '',
          saleStartDate: null,
          saleEndDate: null,
          costMethod: 'per_unit',
          breakEvenInitialCost: 0,
        },
      });
      await bridge.invoke('store.refreshProducts');
      products = await bridge.invoke('store.snapshot', {
        fields: ['products', 'version'],
      });
    }
    // Five sales, the page left to settle after each; the median is reported. The first sale into
    // an empty database also mounts the dashboard's charts, which later sales only update.
    const times = [];
    let after;
    for (let n = 0; n < 5; ++n) {
      const started = performance.now();
      await bridge.invoke('repository.createOrder', {
        input: {
          orderNumber: `#bench-${Date.now()}`,
          orderDate: '2026-12-14',
          status: 'paid',
          channel: 'Shopify',
          paymentMethod: '',
          customerName: '',
          shippingIncome: 0,
          discount: 0,
          paymentFee: 0,
          memo: '',
          items: [
            {
              productId: products.products[0].id,
              variant: '',
              quantity: 1,
              unitPrice: 1000,
            },
          ],
        },
      });
      await bridge.invoke('store.refreshSales');
      after = await bridge.invoke('store.snapshot', {
        fields: ['version', 'soldByProduct'],
      });
      await bridge.invoke('analytics.periodStats', { period: 'month' });
      await bridge.invoke('store.list', {
        list: 'orders',
        offset: 0,
        limit: 100,
      });
      times.push(performance.now() - started);
      await new Promise((settled) => setTimeout(settled, 500));
    }
    const sorted = [...times].sort((a, b) => a - b);
    return {
      ms: sorted[2],
      all: times,
      raised: after.version > products.version,
    };
  });
  // The same sale as the user sees it: until the dashboard draws the new figures; median of five.
  await desktop.page.evaluate(installDashboardProbe);
  const { products } = await desktop.page.evaluate(() =>
    window.__VELMORA_BRIDGE__.invoke('store.snapshot', {
      fields: ['products'],
    }),
  );
  const drawnSales = [];
  for (let n = 0; n < 5; ++n) {
    drawnSales.push(
      await desktop.page.evaluate(timeDashboardSale, {
        productId: products[0].id,
        range: '30d',
        metric: 'netProfit',
      }),
    );
    await sleep(500);
  }
  // The quick sale as the user makes it: the dialog opened, filled and saved through the page.
  const dialogSale = await measureDialogSales(desktop.page, products[0].id);
  const sizes = await desktop.page.evaluate(() => window.__VELMORA_SIZES__);
  // Both runs measured on the dashboard, as the sale left it; then once more after a forced
  // garbage collection of the page, to tell the page's live heap from garbage not yet collected.
  const pss = await settledPss(desktop.child.pid);
  const cdp = await desktop.page.context().newCDPSession(desktop.page);
  const pageHeap = async () => {
    const { usedSize, totalSize } = await cdp.send('Runtime.getHeapUsage');
    return { usedMB: usedSize / 2 ** 20, totalMB: totalSize / 2 ** 20 };
  };
  const heapBeforeGc = await pageHeap();
  await cdp.send('HeapProfiler.collectGarbage');
  const heapAfterGc = await pageHeap();
  const pssAfterGc = await settledPss(desktop.child.pid);
  await cdp.detach();
  await desktop.stop();
  const row = {
    label,
    firstPage,
    firstFigures,
    pageLoad,
    unchangedReloadHeading: unchangedReload.heading,
    unchangedReloadFigures: unchangedReload.figures,
    unchangedReloadRead,
    saleMs: sale.ms,
    saleAllMs: sale.all,
    saleDrawnMs: median(drawnSales),
    saleDrawnAllMs: drawnSales,
    saleRaisedVersion: sale.raised,
    dialogSaleMs: dialogSale.ms,
    dialogSaleAllMs: dialogSale.allMs,
    dialogSaleCalls: dialogSale.calls,
    dialogSaleFirstHeld: dialogSale.firstHeld,
    pss: pssMB(pss),
    pssMB: pss.kB / 1024,
    pssByProcessMB: pss.shares,
    pssAfterGcMB: pssAfterGc.kB / 1024,
    pssAfterGcByProcessMB: pssAfterGc.shares,
    pageHeapBeforeGcMB: heapBeforeGc,
    pageHeapAfterGcMB: heapAfterGc,
    ...sizes,
  };
  console.log(JSON.stringify(row));
  return row;
}

const home = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-scale-'));
const desktop = new Desktop(home);
try {
  await desktop.createDatabase();
  const file = desktop.databaseFile;

  const empty = await measure(desktop, 'empty');
  const emptyScreens = await measureScreens(desktop, 'empty', {
    scroll: false,
  });
  fillShop(file, shopLines);
  const plainRead = plainReadSeconds(file);
  const full = await measure(desktop, shopLabel);
  const fullScreens = await measureScreens(desktop, shopLabel, {
    scroll: true,
  });
  console.log(
    `start to dashboard: ${empty.firstPage.toFixed(2)} s empty, ${full.firstPage.toFixed(2)} s full (${(full.firstPage / empty.firstPage).toFixed(2)}x)`,
  );
  const bound = 1.5 * (empty.firstPage + plainRead);
  console.log(
    `start with the shop against its bound: plain read of orders and order_items ${plainRead.toFixed(2)} s; ` +
      `bound 1.5 x (empty start + plain read) = ${bound.toFixed(2)} s; start ${full.firstPage.toFixed(2)} s (${(full.firstPage / bound).toFixed(2)} of the bound)`,
  );
  console.log(
    `start to the dashboard's figures: ${empty.firstFigures.toFixed(2)} s empty, ${full.firstFigures.toFixed(2)} s full (${(full.firstFigures / empty.firstFigures).toFixed(2)}x)`,
  );
  console.log(
    `page load against a running core: ${empty.pageLoad.toFixed(2)} s empty, ${full.pageLoad.toFixed(2)} s full`,
  );
  const reloadShown = (what, pick) => {
    const [e, f] = [empty, full].map((run) => ({ median: median(run[pick]), min: Math.min(...run[pick]) }));
    return (
      `${what} median ${e.median.toFixed(2)} s empty, ${f.median.toFixed(2)} s full (${(f.median / e.median).toFixed(2)}x), ` +
      `min ${e.min.toFixed(2)} s empty, ${f.min.toFixed(2)} s full (${(f.min / e.min).toFixed(2)}x)`
    );
  };
  console.log(
    `page reload with nothing written since the core's last read (${full.unchangedReloadFigures.length} reloads each): ` +
      `${reloadShown('heading', 'unchangedReloadHeading')}; ${reloadShown('figures', 'unchangedReloadFigures')}; bound 1.5x on the figures` +
      (empty.unchangedReloadRead || full.unchangedReloadRead
        ? '; the core read again'
        : '; the core kept what it held'),
  );
  console.log(
    `quick sale round trip (bridge calls sent directly): ${empty.saleMs.toFixed(0)} ms empty, ${full.saleMs.toFixed(0)} ms full (${(full.saleMs / empty.saleMs).toFixed(2)}x)`,
  );
  console.log(
    `quick sale through its dialog, click on save until the page is quiet: ${empty.dialogSaleMs.toFixed(0)} ms empty, ${full.dialogSaleMs.toFixed(0)} ms full (${(full.dialogSaleMs / empty.dialogSaleMs).toFixed(2)}x); ` +
      `requests of the full run's median sale (ms after the click, sent-answered): ${full.dialogSaleCalls.map((c) => `${c.cmd} ${c.sentMs.toFixed(0)}-${c.answeredMs.toFixed(0)}`).join(', ')}`,
  );
  // The save and what the open screen asks afterwards, from the click until the page is quiet.
  for (const [name, run] of [
    ['empty', empty],
    ['full', full],
  ]) {
    const count = run.dialogSaleCalls.length;
    console.log(
      `requests per quick sale (${name}): ${count} (${run.dialogSaleCalls.map((c) => c.cmd).join(', ')})${count > 3 ? ' — more than 3' : ''}`,
    );
  }
  const held = full.dialogSaleFirstHeld;
  console.log(
    `  its first frames (ms after the click): dialog closed ${held.dialogClosed.toFixed(0)}, dashboard answer in ${held.answered.toFixed(0)}, new figures drawn ${held.drawn.toFixed(0)}`,
  );
  console.log(
    `quick sale (create and refresh sent directly) until the dashboard draws the new figures: ${empty.saleDrawnMs.toFixed(0)} ms empty, ${full.saleDrawnMs.toFixed(0)} ms full (${(full.saleDrawnMs / empty.saleDrawnMs).toFixed(2)}x)`,
  );
  reportPss('on the dashboard after the sales', empty.pss, full.pss);
  console.log(
    `memory (PSS) after a forced GC of the page in both runs: ${empty.pssAfterGcMB.toFixed(0)} MB empty, ${full.pssAfterGcMB.toFixed(0)} MB full (${(full.pssAfterGcMB / empty.pssAfterGcMB).toFixed(2)}x)`,
  );
  console.log(
    `largest bridge message (UTF-16 code units): ${empty.largest} (${empty.largestWhat}) empty, ${full.largest} (${full.largestWhat}) full`,
  );
  reportPss("on a fresh start's settled dashboard", emptyScreens.freshPss, fullScreens.freshPss);
  reportScreens(emptyScreens, fullScreens);
} finally {
  // A failed measure leaves the program running; left over, it would share its libraries' pages
  // with the next run's program and halve that run's file-backed memory.
  await desktop.stop();
  fs.rmSync(home, { recursive: true, force: true });
}
