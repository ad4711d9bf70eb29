import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';

const DB_URL = 'sqlite:velmora-finance.db';

/** Runs one query on the program's database file with the sqlite3 CLI; rows as lines, columns split by "|". */
function sqlite(file: string, sql: string): string {
  // The program may hold a write lock for a moment (its start-up migrates the file): wait for it.
  return execFileSync('sqlite3', ['-cmd', '.timeout 5000', file, sql], { encoding: 'utf8' }).trim();
}

test('the page reaches the services with its key', async ({ desktop }) => {
  const { page, configDir } = desktop;
  const answer = await page.evaluate(() => window.__VELMORA_BRIDGE__!.invoke('path.appConfigDir'));
  expect(answer).toBe(configDir);
  const refused = await page.evaluate(() =>
    window.__VELMORA_BRIDGE__!.invoke('fs.readFile', { path: '/etc/hostname' }).then(
      () => 'read',
      (error: unknown) => error,
    ),
  );
  expect(refused).toBe('forbidden path: /etc/hostname');
});

/**
 * Sends request texts through a channel client of the page's own making, as a forged caller
 * would make one (it knows no key); resolves with the replies to the given ids.
 */
function sendThroughOwnChannel(page: Page, requests: Array<{ id: string; text: string }>) {
  return page.evaluate(async (requests) => {
    if (typeof QWebChannel !== 'function')
      await new Promise((loaded) => {
        const script = document.createElement('script');
        script.src = 'velmora://localhost/qwebchannel.js';
        script.onload = loaded;
        document.head.appendChild(script);
      });
    return new Promise<unknown[]>((resolve) => {
      new QWebChannel(qt.webChannelTransport, (channel) => {
        const bridge = channel.objects.velmoraBridge;
        const ids = requests.map((request) => request.id);
        const replies: Array<{ id: unknown }> = [];
        bridge.message.connect((text: string) => {
          // The page's own traffic passes here too; keep the answers to these requests.
          const message = JSON.parse(text);
          if (!ids.includes(message.id)) return;
          replies.push(message);
          if (replies.length === ids.length) resolve(replies);
        });
        for (const request of requests) bridge.invoke(request.text);
      });
    });
  }, requests);
}

test('a call without the key, or with another key, is refused', async ({ desktop }) => {
  // Let the page's own start-up finish first: a second channel client takes the transport over.
  await expect(desktop.page.locator('#root')).toContainText('ようこそ');
  const replies = await sendThroughOwnChannel(desktop.page, [
    {
      id: 'no-key',
      text: JSON.stringify({
        id: 'no-key',
        cmd: 'run_transaction',
        args: { db: 'sqlite:velmora-finance.db', statements: [['CREATE TABLE forged_a (id INTEGER)', []]] },
      }),
    },
    {
      id: 'wrong-key',
      text: JSON.stringify({
        id: 'wrong-key',
        key: 'AAAAAAAAAAAAAAAAAAAA',
        cmd: 'run_transaction',
        args: { db: 'sqlite:velmora-finance.db', statements: [['CREATE TABLE forged_b (id INTEGER)', []]] },
      }),
    },
  ]);
  for (const id of ['no-key', 'wrong-key'])
    expect(replies).toContainEqual({ id, ok: false, error: 'request refused: missing or wrong bridge key' });
  // The refused transactions wrote nothing into the database the page's own start-up opened.
  const file = path.join(desktop.configDir, 'velmora-finance.db');
  expect(sqlite(file, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'forged_%'")).toBe('0');
});

test('a request nested 100,000 levels deep or holding a lone surrogate is answered, and the program goes on', async ({
  desktop,
}) => {
  const { page } = desktop;
  await expect(page.locator('#root')).toContainText('ようこそ');
  // A note with a lone surrogate, as a form field may hold one: the call settles with its reply.
  const refused = await page.evaluate(() =>
    window.__VELMORA_BRIDGE__!.invoke('fs.readFile', { path: '/etc/\ud800' }).then(
      () => 'read',
      (error: unknown) => error,
    ),
  );
  expect(refused).toBe('forbidden path: /etc/\ufffd');

  const deep = '['.repeat(100_000) + ']'.repeat(100_000);
  const replies = await sendThroughOwnChannel(page, [
    { id: 'deep', text: `{"id":"deep","cmd":"path.appConfigDir","args":${deep}}` },
    { id: 'after', text: JSON.stringify({ id: 'after', cmd: 'path.appConfigDir', args: {} }) },
  ]);
  expect(replies).toContainEqual({ id: 'deep', ok: false, error: 'malformed bridge request' });
  expect(replies).toContainEqual({ id: 'after', ok: false, error: 'request refused: missing or wrong bridge key' });
});

test('the first load creates the database with its migration records, and a transaction reaches the file', async ({
  desktop,
}) => {
  const { page, configDir } = desktop;
  const file = path.join(configDir, 'velmora-finance.db');
  // The page's start-up loads the database (creating and migrating the file) before it leaves the splash.
  await expect(page.locator('#root')).toContainText('ようこそ');
  expect(fs.existsSync(file)).toBe(true);

  const result = await page.evaluate(async (db) => {
    const bridge = window.__VELMORA_BRIDGE__!;
    const loaded = await bridge.invoke('db.load', { db });
    const committed = await bridge.invoke('run_transaction', {
      db,
      statements: [
        ['CREATE TABLE e2e_probe (id INTEGER PRIMARY KEY, label TEXT, amount INTEGER)', []],
        ['INSERT INTO e2e_probe (id, label, amount) VALUES (?, ?, ?)', [1, '売上', 1200]],
      ],
    });
    const failed = await bridge
      .invoke('run_transaction', {
        db,
        statements: [
          ['INSERT INTO e2e_probe (id, label) VALUES (2, ?)', ['kept?']],
          ['INSERT INTO e2e_probe (id) VALUES (1)', []],
        ],
      })
      .then(
        () => 'committed',
        (error: unknown) => error,
      );
    return { loaded, committed, failed };
  }, DB_URL);

  expect(result.loaded).toBe(DB_URL);
  expect(result.committed).toBeNull();
  expect(String(result.failed)).toMatch(/^statement failed: .*UNIQUE constraint failed: e2e_probe\.id/);

  expect(sqlite(file, 'SELECT id, label, amount FROM e2e_probe')).toBe('1|売上|1200');
  const records = sqlite(
    file,
    'SELECT version, description, success, length(checksum), execution_time >= 0 FROM _sqlx_migrations ORDER BY version',
  );
  expect(records.split('\n')).toEqual(['1|initial schema|1|48|1', '2|multi-device sync foundation|1|48|1']);
});

test('images load from the configuration folder only', async ({ desktop }) => {
  const { page, configDir } = desktop;
  // A 1x1 PNG.
  const png = Buffer.from(
    'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
    'base64',
  );
  fs.mkdirSync(path.join(configDir, 'images'), { recursive: true });
  const inside = path.join(configDir, 'images', 'product-1.png');
  fs.writeFileSync(inside, png);
  const outside = path.join(path.dirname(configDir), 'outside.png');
  fs.writeFileSync(outside, png);

  const loads = await page.evaluate(
    (paths) =>
      Promise.all(
        paths.map(
          (file) =>
            new Promise<string>((resolve) => {
              const image = new Image();
              image.onload = () => resolve('loaded');
              image.onerror = () => resolve('refused');
              image.src = 'velmora-file://localhost/' + encodeURIComponent(file);
            }),
        ),
      ),
    [inside, outside, path.join(configDir, '..', 'outside.png')],
  );
  expect(loads).toEqual(['loaded', 'refused', 'refused']);
});

declare global {
  const qt: { webChannelTransport: unknown };
  class QWebChannel {
    constructor(transport: unknown, ready: (channel: { objects: Record<string, any> }) => void);
  }
}
