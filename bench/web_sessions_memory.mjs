// Resident memory of velmora-web while every session it allows works at once: all but one of them
// import an order export of a few MB (picked in the page, then imported), and one slow reader
// imports its own export, then asks for database snapshots and never reads its socket. Prints
// the program's resident memory (VmRSS) idle, its peak (VmHWM) and its resident memory once the
// work is done and once every page has gone, against the bound of 300 MB plus the allowances of
// the sessions alive.
//
//   node bench/web_sessions_memory.mjs [path/to/velmora-web] [MB per import] [snapshots]
//
// Defaults: build/bin/velmora-web, 4 MB, 15 snapshots. The pages speak the bridge over plain TCP
// so that the slow reader can stop reading.
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const program = process.argv[2] ?? path.resolve(here, '../build/bin/velmora-web');
const importMb = Number(process.argv[3] ?? 4);
const snapshots = Number(process.argv[4] ?? 15);
const SESSIONS = 16; // the program's limit of sessions
const ALLOWANCE_MB = 256;
const BOUND_MB = 300 + SESSIONS * ALLOWANCE_MB;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function memoryMb(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(status)[1]) / 1024;
  return { rss: field('VmRSS'), peak: field('VmHWM') };
}

/** An order export of about `mb` MB whose order numbers start at `first`. */
function orderExport(mb, first) {
  const rows = ['Name,Created at,Lineitem quantity,Lineitem name,Lineitem price,Lineitem sku,Billing Name'];
  let size = rows[0].length;
  for (let n = first; size < mb * 1024 * 1024; n++) {
    const row = `#${n},2024-03-01 10:15:42 +0900,1,Linen shirt - M,2400.00,SKU-${n % 300},Hanako Yamada`;
    rows.push(row);
    size += row.length + 1;
  }
  return rows.join('\n') + '\n';
}

/** One masked text frame (a zero mask leaves the payload as it is). */
function frame(text) {
  const payload = Buffer.from(text, 'utf8');
  let head;
  if (payload.length < 126) head = Buffer.from([0x81, 0x80 | payload.length]);
  else if (payload.length < 65536) head = Buffer.from([0x81, 0x80 | 126, payload.length >> 8, payload.length & 0xff]);
  else {
    head = Buffer.alloc(10);
    head[0] = 0x81;
    head[1] = 0x80 | 127;
    head.writeBigUInt64BE(BigInt(payload.length), 2);
  }
  return Buffer.concat([head, Buffer.alloc(4), payload]);
}

/** A page of its own on the bridge: its key, calls that wait for their replies, and `stopReading`. */
function openPage(port) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    let buffered = Buffer.alloc(0);
    let upgraded = false;
    let fragments = [];
    const waiting = new Map();
    let nextId = 1;
    let key = null;
    const page = {
      closedReason: null,
      call(cmd, args = {}) {
        const id = nextId++;
        socket.write(frame(JSON.stringify({ id, key, cmd, args })));
        return new Promise((done) => waiting.set(id, done));
      },
      send(cmd, args = {}) {
        socket.write(frame(JSON.stringify({ id: nextId++, key, cmd, args })));
      },
      stopReading: () => socket.pause(),
      close: () => socket.destroy(),
    };
    const message = (text) => {
      const data = JSON.parse(text);
      if (data.event === 'bridge.ready') {
        key = data.data.key;
        resolve(page);
      } else if (data.event === 'session.closed') page.closedReason = data.data.reason;
      else if (data.id !== undefined) waiting.get(data.id)?.(data);
    };
    socket.on('error', () => undefined);
    socket.on('close', () => reject(new Error('closed before the session was ready')));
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
        const fin = (buffered[0] & 0x80) !== 0;
        if (opcode === 0x1 || opcode === 0x0) {
          fragments.push(buffered.subarray(header, header + length));
          if (fin) {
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

async function importInto(page, text) {
  const picked = await page.call('session.keepPickedFile', {
    fileName: 'orders.csv',
    base64: Buffer.from(text).toString('base64'),
  });
  if (!picked.ok) return picked;
  return page.call('import.shopifyFile', { path: picked.result });
}

const server = spawn(program, ['--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
const port = await new Promise((resolve) => {
  server.stdout.on('data', (chunk) => {
    const found = /127\.0\.0\.1:(\d+)/.exec(chunk.toString());
    if (found) resolve(Number(found[1]));
  });
});
try {
  const idle = memoryMb(server.pid);
  const pages = await Promise.all(Array.from({ length: SESSIONS }, () => openPage(port)));
  // A small first request carries the key; only then does a session take large ones.
  await Promise.all(pages.map((page) => page.call('repository.getSettings')));
  const [slow, ...importers] = pages;

  // The slow reader's own data, then snapshots it never reads.
  const slowImport = await importInto(slow, orderExport(importMb, 1));
  slow.stopReading();
  for (let i = 0; i < snapshots; i++) slow.send('database.exportDbSnapshot');

  const outcomes = await Promise.all(importers.map((page, n) => importInto(page, orderExport(importMb, 1 + n * 1e6))));
  // Let the slow reader's snapshots run out behind the imports.
  await sleep(5000);
  const working = memoryMb(server.pid);
  const imported = outcomes.filter((reply) => reply.ok).length;
  const refused = outcomes.filter((reply) => !reply.ok).map((reply) => reply.error);

  for (const page of pages) page.close();
  await sleep(3000);
  const after = memoryMb(server.pid);

  console.log(`velmora-web: ${path.relative(process.cwd(), program)}`);
  console.log(`${importers.length} importers of ${importMb} MB each: ${imported} imported` +
    (refused.length ? `, refused: ${[...new Set(refused)].join(' / ')}` : ''));
  console.log(`slow reader: import ${slowImport.ok ? 'done' : slowImport.error}, ${snapshots} snapshots asked, never read`);
  console.log(`resident memory idle          ${idle.rss.toFixed(0)} MB`);
  console.log(`peak while working            ${working.peak.toFixed(0)} MB (bound ${BOUND_MB} MB = 300 + ${SESSIONS} x ${ALLOWANCE_MB})`);
  console.log(`resident after the work       ${working.rss.toFixed(0)} MB`);
  console.log(`resident once every page left ${after.rss.toFixed(0)} MB`);
} finally {
  server.kill();
}
