// Resident memory of velmora-web while every session it allows works at once. All sixteen pages
// import: fifteen import one order export each (picked in the page, then imported), and the
// sixteenth, the slow reader, builds a database of many orders by importing exports one after
// another, asks for one database snapshot, then stops reading its socket and asks for more.
// Every page stays open, holding what it imported, until the importers are done and 45 s more
// have passed (two of the server's heartbeats, at which it drops a page that fell behind or went
// silent); then the slow reader reads what is left for it. Samples the program's resident memory
// (VmRSS) every 100 ms and prints its peak (VmHWM) against the bound of 300 MB plus the
// allowances of the sixteen sessions, and its resident memory 1, 5 and 15 s after every page has
// gone.
//
//   node bench/web_sessions_memory.mjs [path/to/velmora-web] [MB per import] [slow reader's orders] [snapshots]
//
// Defaults: build/bin/velmora-web, 5.5 MB, 300000 orders, 15 snapshots. The exports have every
// column of the shop's order export, one to three lines an order. The slow reader imports
// 20,000 orders at a time and stops early when its allowance refuses one. The pages speak the
// bridge over plain TCP, answering the server's pings as a browser does (a page that does not
// is closed after 45 s of silence), so that the slow reader can stop reading.
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const program = process.argv[2] ?? path.resolve(here, '../build/bin/velmora-web');
const importMb = Number(process.argv[3] ?? 5.5);
const slowOrders = Number(process.argv[4] ?? 300000);
const snapshots = Number(process.argv[5] ?? 15);
const SESSIONS = 16; // the program's limit of sessions
const ALLOWANCE_MB = 256;
const ORDERS_PER_SLOW_IMPORT = 20000;
const boundMb = (sessions) => 300 + sessions * ALLOWANCE_MB;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const mb = (bytes) => `${(bytes / 1024 / 1024).toFixed(1)} MB`;

function memoryMb(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(status)[1]) / 1024;
  return { rss: field('VmRSS'), peak: field('VmHWM') };
}

const HEADER = fs
  .readFileSync(path.resolve(here, '../tests/fixtures/shopify-orders-export.csv'), 'utf8')
  .replace(/^\uFEFF/, '')
  .split(/\r?\n/, 1)[0];
const COLUMNS = HEADER.split(',');
const PRODUCTS = [
  ['リネンシャツ - S', 'A-1', 2400],
  ['リネンシャツ - M', 'A-2', 2400],
  ['ハンカチ', 'B-2', 1200],
  ['"Tote bag, navy"', 'TOTE-NV', 3600],
  ['マグカップ 白', 'MUG-W', 1800],
  ['ノート A5', 'NOTE-A5', 650],
];
const CUSTOMERS = [
  ['山田 花子', 'hanako', '"神南1-2-3, サンプルビル 4F"', '渋谷区', "'150-0041"],
  ['Sato Ken', 'ken', '2-8-1 Nishi-Shinjuku', 'Shinjuku', "'160-0023"],
  ['Ito Yui', 'yui', '1-1 Umeda', 'Osaka', "'530-0001"],
];

/** One order of the export: its first line carries the order's columns, the others only the item's. */
function orderLines(number, n) {
  const [name, mail, street, city, zip] = CUSTOMERS[n % CUSTOMERS.length];
  const date = `2024-${String(1 + (n % 12)).padStart(2, '0')}-${String(1 + (n % 28)).padStart(2, '0')} 10:15:42 +0900`;
  const items = Array.from({ length: 1 + (n % 3) }, (_, i) => PRODUCTS[(n + i) % PRODUCTS.length]);
  const subtotal = items.reduce((sum, [, , price]) => sum + price, 0);
  const payment = `c${5500000000 + n}.1`;
  const order = {
    Name: `#${number}`,
    Email: `${mail}@example.jp`,
    'Financial Status': 'paid',
    'Paid at': date,
    'Fulfillment Status': 'fulfilled',
    'Fulfilled at': date,
    'Accepts Marketing': 'no',
    Currency: 'JPY',
    Subtotal: `${subtotal}.00`,
    Shipping: '800.00',
    Taxes: `${Math.floor(subtotal / 11)}.00`,
    Total: `${subtotal + 800}.00`,
    'Discount Amount': '0.00',
    'Shipping Method': 'ヤマト運輸',
    'Created at': date,
    'Billing Name': name,
    'Billing Street': street,
    'Billing Address1': street,
    'Billing City': city,
    'Billing Zip': zip,
    'Billing Province': 'TYO',
    'Billing Country': 'JP',
    'Billing Phone': "'090-0000-0000",
    'Shipping Name': name,
    'Shipping Street': street,
    'Shipping Address1': street,
    'Shipping City': city,
    'Shipping Zip': zip,
    'Shipping Province': 'TYO',
    'Shipping Country': 'JP',
    'Payment Method': 'Shopify Payments',
    'Payment Reference': payment,
    'Refunded Amount': '0.00',
    'Outstanding Balance': '0.00',
    Id: String(5500000000 + n),
    'Risk Level': 'Low',
    Source: 'web',
    'Tax 1 Name': 'JP CT 10%',
    'Tax 1 Value': String(Math.floor(subtotal / 11)),
    'Billing Province Name': 'Tokyo',
    'Shipping Province Name': 'Tokyo',
    'Payment ID': payment,
    'Payment References': payment,
  };
  return items.map(([product, sku, price], i) => {
    const line = {
      ...(i === 0 ? order : { Name: order.Name, Email: order.Email }),
      'Lineitem quantity': String(1 + ((n + i) % 2)),
      'Lineitem name': product,
      'Lineitem price': `${price}.00`,
      'Lineitem sku': sku,
      'Lineitem requires shipping': 'true',
      'Lineitem taxable': 'true',
      'Lineitem fulfillment status': 'fulfilled',
      Vendor: 'Atelier Sora',
      'Lineitem discount': '0.00',
    };
    return COLUMNS.map((column) => line[column] ?? '').join(',');
  });
}

/** An order export whose order numbers start at `first`: `orders` orders, or as many as fill `bytes`. */
function orderExport({ first, orders = Infinity, bytes = Infinity }) {
  const rows = [HEADER];
  let size = HEADER.length + 1;
  let n = 0;
  for (; n < orders && size < bytes; n++) {
    for (const row of orderLines(first + n, n)) {
      rows.push(row);
      size += Buffer.byteLength(row) + 1;
    }
  }
  return { text: rows.join('\n') + '\n', orders: n };
}

/** One masked frame of the client (a zero mask leaves the payload as it is). */
function frame(opcode, payload) {
  let head;
  if (payload.length < 126) head = Buffer.from([0x80 | opcode, 0x80 | payload.length]);
  else if (payload.length < 65536)
    head = Buffer.from([0x80 | opcode, 0x80 | 126, payload.length >> 8, payload.length & 0xff]);
  else {
    head = Buffer.alloc(10);
    head[0] = 0x80 | opcode;
    head[1] = 0x80 | 127;
    head.writeBigUInt64BE(BigInt(payload.length), 2);
  }
  return Buffer.concat([head, Buffer.alloc(4), payload]);
}

/**
 * A page of its own on the bridge: calls that wait for their replies (and fail once the socket
 * has closed), requests sent without waiting whose replies are only noted, reading stopped and
 * resumed, `closed`, which settles when the socket closes, and the reason a closed session heard.
 */
function openPage(port) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    let buffered = Buffer.alloc(0);
    let upgraded = false;
    let fragments = [];
    const waiting = new Map();
    let nextId = 1;
    let key = null;
    let markClosed;
    const page = {
      open: true,
      closed: new Promise((settle) => (markClosed = settle)),
      closedReason: null,
      unwaited: [], // the replies to `send`: ok, or the error
      call(cmd, args = {}) {
        if (!page.open) return Promise.resolve({ ok: false, error: 'socket closed' });
        const id = nextId++;
        socket.write(request(id, cmd, args));
        return new Promise((done) => waiting.set(id, done));
      },
      send(cmd, args = {}) {
        socket.write(request(nextId++, cmd, args));
      },
      stopReading: () => socket.pause(),
      resumeReading: () => socket.resume(),
      close: () => socket.destroy(),
    };
    // `args` may be JSON made beforehand, as bytes.
    const request = (id, cmd, args) =>
      frame(
        0x1,
        Buffer.concat([
          Buffer.from(`{"id":${id},"key":${JSON.stringify(key)},"cmd":${JSON.stringify(cmd)},"args":`),
          Buffer.isBuffer(args) ? args : Buffer.from(JSON.stringify(args)),
          Buffer.from('}'),
        ]),
      );
    const message = (text) => {
      const data = JSON.parse(text);
      if (data.event === 'bridge.ready') {
        key = data.data.key;
        resolve(page);
      } else if (data.event === 'session.closed') page.closedReason = data.data.reason;
      else if (waiting.has(data.id)) {
        waiting.get(data.id)(data);
        waiting.delete(data.id);
      } else if (data.id !== undefined) page.unwaited.push(data.ok ? 'ok' : data.error);
    };
    socket.on('error', () => undefined);
    socket.on('close', () => {
      page.open = false;
      for (const done of waiting.values()) done({ ok: false, error: 'socket closed' });
      waiting.clear();
      markClosed();
      reject(new Error('closed before the session was ready'));
    });
    socket.on('data', (chunk) => {
      buffered = Buffer.concat([buffered, chunk]);
      if (!upgraded) {
        const end = buffered.indexOf('\r\n\r\n');
        if (end < 0) return;
        if (!buffered.subarray(0, 12).toString().includes('101')) return reject(new Error(buffered.toString()));
        upgraded = true;
        buffered = buffered.subarray(end + 4);
      }
      for (;;) {
        if (buffered.length < 2) return;
        let length = buffered[1] & 0x7f;
        let header = 2;
        if (length === 126) {
          if (buffered.length < 4) return;
          length = buffered.readUInt16BE(2);
          header = 4;
        } else if (length === 127) {
          if (buffered.length < 10) return;
          length = Number(buffered.readBigUInt64BE(2));
          header = 10;
        }
        if (buffered.length < header + length) return;
        const opcode = buffered[0] & 0x0f;
        const payload = buffered.subarray(header, header + length);
        if (opcode === 0x9) socket.write(frame(0xa, payload));
        else if (opcode === 0x1 || opcode === 0x0) {
          fragments.push(payload);
          if (buffered[0] & 0x80) {
            message(Buffer.concat(fragments).toString('utf8'));
            fragments = [];
          }
        }
        buffered = buffered.subarray(header + length);
      }
    });
    socket.write(
      `GET /bridge HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
        `Sec-WebSocket-Key: ${crypto.randomBytes(16).toString('base64')}\r\nSec-WebSocket-Version: 13\r\n` +
        `Origin: http://127.0.0.1:${port}\r\n\r\n`,
    );
  });
}

/**
 * The arguments of picking a file holding `text`, as JSON bytes: made once for every page that
 * sends them, since a page whose loop is busy for long answers no ping and is closed as silent.
 */
function pickedFile(text) {
  const base64 = Buffer.from(Buffer.from(text).toString('base64'));
  return Buffer.concat([Buffer.from('{"fileName":"orders.csv","base64":"'), base64, Buffer.from('"}')]);
}

async function importInto(page, file) {
  const picked = await page.call('session.keepPickedFile', file);
  if (!picked.ok) return picked;
  return page.call('import.shopifyFile', { path: picked.result });
}

/** The slow reader's database: exports of 20,000 orders until it holds `orders` or one is refused. */
async function buildDatabase(page, orders) {
  let built = 0;
  while (built < orders) {
    const part = orderExport({
      first: 1 + built,
      orders: Math.min(ORDERS_PER_SLOW_IMPORT, orders - built),
    });
    const reply = await importInto(page, pickedFile(part.text));
    if (!reply.ok) return { built, stop: reply.error };
    built += reply.result.orders;
  }
  return { built, stop: null };
}

const server = spawn(program, ['--port', '0'], {
  stdio: ['ignore', 'pipe', 'inherit'],
});
const port = await new Promise((resolve) => {
  server.stdout.on('data', (chunk) => {
    const found = /127\.0\.0\.1:(\d+)/.exec(chunk.toString());
    if (found) resolve(Number(found[1]));
  });
});
// Resident memory every 100 ms, with what the pages were doing then.
let phase = 'opening';
const samples = [];
const sampler = setInterval(() => samples.push({ rss: memoryMb(server.pid).rss, phase }), 100);
const highest = (of) => of.reduce((top, sample) => (sample.rss > top.rss ? sample : top), { rss: 0 });
try {
  const file = orderExport({ first: 1, bytes: importMb * 1024 * 1024 });
  const picked = pickedFile(file.text);
  const started = Date.now();
  const idle = memoryMb(server.pid);
  const pages = await Promise.all(Array.from({ length: SESSIONS }, () => openPage(port)));
  // A small first request carries the key; only then does a session take large ones.
  await Promise.all(pages.map((page) => page.call('repository.getSettings')));
  const [slow, ...importers] = pages;

  phase = 'working';
  const slowWork = (async () => {
    const database = await buildDatabase(slow, slowOrders);
    const image = await slow.call('database.exportDbSnapshot');
    slow.stopReading();
    for (let i = 0; i < snapshots; i++) slow.send('database.exportDbSnapshot');
    return {
      ...database,
      imageBytes: image.ok ? (image.result.length / 4) * 3 : 0,
    };
  })();
  const outcomes = await Promise.all(importers.map((page) => importInto(page, picked)));
  const slowOutcome = await slowWork;
  // Time for the snapshots to run and for two of the server's heartbeats (every 15 s), at the
  // first of which it drops a page that fell too far behind.
  await sleep(45000);
  const working = memoryMb(server.pid);
  // Then the slow reader reads what is left for it: until its socket closes, or for 30 s.
  phase = 'reading';
  slow.resumeReading();
  await Promise.race([slow.closed, sleep(30000)]);
  const heard = {};
  for (const reply of slow.unwaited) heard[reply] = (heard[reply] ?? 0) + 1;

  phase = 'closed';
  for (const page of pages) page.close();
  const afterClose = [];
  for (const seconds of [1, 5, 15]) {
    await sleep((seconds - (afterClose.at(-1)?.seconds ?? 0)) * 1000);
    afterClose.push({ seconds, rss: memoryMb(server.pid).rss });
  }

  const imported = outcomes.filter((reply) => reply.ok);
  const refused = outcomes.filter((reply) => !reply.ok).map((reply) => reply.error);
  const bound = boundMb(SESSIONS);
  const sampled = highest(samples.filter((sample) => sample.phase === 'working'));
  console.log(`velmora-web: ${path.relative(process.cwd(), program)}, ${((Date.now() - started) / 1000).toFixed(0)} s`);
  console.log(
    `${importers.length} importers of ${mb(Buffer.byteLength(file.text))} (${file.orders} orders) each: ` +
      `${imported.length} imported` +
      (refused.length ? `, refused: ${[...new Set(refused)].join(' / ')}` : ''),
  );
  console.log(
    `slow reader: ${slowOutcome.built} orders imported` +
      (slowOutcome.stop ? ` (the next import refused: ${slowOutcome.stop})` : '') +
      `, snapshot ${mb(slowOutcome.imageBytes)}; ${snapshots} more asked, read 45 s after the importers ended: ` +
      `${JSON.stringify(heard)}, session ${slow.open ? 'still open' : `closed${slow.closedReason ? `: ${slow.closedReason}` : ''}`}`,
  );
  console.log(`resident memory idle             ${idle.rss.toFixed(0)} MB`);
  console.log(
    `peak resident memory (VmHWM)     ${working.peak.toFixed(0)} MB, bound ${bound} MB = 300 + ${SESSIONS} x ` +
      `${ALLOWANCE_MB}, ratio ${(working.peak / bound).toFixed(3)}`,
  );
  console.log(`highest of ${samples.length} samples        ${sampled.rss.toFixed(0)} MB`);
  console.log(`resident before the slow reader read ${working.rss.toFixed(0)} MB`);
  console.log(
    `resident after every page closed ${afterClose.map(({ seconds, rss }) => `${rss.toFixed(0)} MB at ${seconds} s`).join(', ')}`,
  );
} finally {
  clearInterval(sampler);
  server.kill();
}
