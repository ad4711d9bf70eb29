import type { Page } from '@playwright/test';
import http from 'node:http';
import { tapPageSession } from './bridge';
import { expect, test } from './fixtures';
import { productInput } from './records';

const PRODUCT = productInput({ productId: 'P-1', name: '帆布トート', price: 3800 });

/** The page once booted (an empty database shows the setup wizard). */
async function open(page: Page) {
  await page.goto('/');
  await expect(page.getByRole('heading', { name: 'ようこそ' })).toBeVisible();
}

/** The memory files of the page's session, as path to UTF-8 text; also checks the map's kinds. */
const memoryFiles = (page: Page) =>
  page.evaluate(async () => {
    const files = await window.__VELMORA_TEST__!.getMemoryFs!();
    if (!(files instanceof Map)) throw new Error('getMemoryFs did not give a Map');
    const texts: Record<string, string> = {};
    files.forEach((bytes, path) => {
      if (!(bytes instanceof Uint8Array)) throw new Error(`${path} is not a Uint8Array`);
      texts[path] = new TextDecoder().decode(bytes);
    });
    return texts;
  });

test('the test hook offers its operations, and getAppState reports the start state', async ({ page }) => {
  await open(page);
  const members = await page.evaluate(() =>
    Object.fromEntries(Object.entries(window.__VELMORA_TEST__ ?? {}).map(([name, value]) => [name, typeof value])),
  );
  expect(members).toEqual({
    setMockOpenPath: 'function',
    setMockFile: 'function',
    getMemoryFs: 'function',
    getAppState: 'function',
    // The knobs of the long-work test: the page's reply limit and a pause before each progress event.
    setReplyTimeout: 'function',
    setProgressPause: 'function',
  });
  expect(await page.evaluate(() => window.__VELMORA_TEST__!.getAppState!())).toEqual({
    page: 'dashboard',
    pendingGatePage: null,
    unlockedPages: [],
  });
});

test('setMockFile puts a bare path under /mock/appdata/ and keeps a /mock/ path as given', async ({ page }) => {
  await open(page);
  expect(await memoryFiles(page)).toEqual({});
  const cases = [
    { path: 'orders.csv', stored: '/mock/appdata/orders.csv', text: '注文番号,金額\n#1001,3800\n' },
    { path: '/mock/imports/shop.csv', stored: '/mock/imports/shop.csv', text: 'a,b' },
    { path: '//backups/x.json', stored: '/mock/appdata/backups/x.json', text: '{}' },
    { path: 'receipts/領収書.txt', stored: '/mock/appdata/receipts/領収書.txt', text: '' },
  ];
  await page.evaluate(async (cases) => {
    for (const { path, text } of cases) await window.__VELMORA_TEST__!.setMockFile!(path, text);
    await window.__VELMORA_TEST__!.setMockOpenPath!('/mock/appdata/orders.csv');
  }, cases);
  expect(await memoryFiles(page)).toEqual(Object.fromEntries(cases.map((c) => [c.stored, c.text])));

  // A second write to the same file replaces its bytes.
  await page.evaluate(() => window.__VELMORA_TEST__!.setMockFile!('/mock/appdata/orders.csv', '上書き'));
  expect((await memoryFiles(page))['/mock/appdata/orders.csv']).toBe('上書き');
});

test('two tabs are two sessions: what one writes the other does not see', async ({ context }) => {
  const [first, second] = [await context.newPage(), await context.newPage()];
  const [firstSession, secondSession] = [await tapPageSession(first), await tapPageSession(second)];
  await Promise.all([open(first), open(second)]);

  const id = await firstSession.call<number>('repository.createProduct', { input: PRODUCT });
  await first.evaluate(() => window.__VELMORA_TEST__!.setMockFile!('orders.csv', 'first tab'));

  expect(await firstSession.call('repository.listProducts')).toMatchObject([{ id, name: '帆布トート' }]);
  expect(await secondSession.call('repository.listProducts')).toEqual([]);
  expect(await memoryFiles(second)).toEqual({});
  expect(await memoryFiles(first)).toEqual({ '/mock/appdata/orders.csv': 'first tab' });
});

test('a reload starts a new session with an empty database and no files', async ({ page }) => {
  const session = await tapPageSession(page);
  await open(page);
  await session.call('repository.createProduct', { input: PRODUCT });
  await session.call('repository.saveSettings', { patch: { companyName: '前のセッション' } });
  await page.evaluate(() => window.__VELMORA_TEST__!.setMockFile!('orders.csv', 'x'));
  expect(await session.call('repository.listProducts')).toHaveLength(1);

  await page.reload();
  await expect(page.getByRole('heading', { name: 'ようこそ' })).toBeVisible();
  expect(await session.call('repository.listProducts')).toEqual([]);
  expect(await session.call('repository.getSettings')).toMatchObject({ companyName: 'VELMORA', setupComplete: false });
  expect(await memoryFiles(page)).toEqual({});
});

/** The status with which the server answers a WebSocket upgrade of /bridge from `origin`. */
function upgradeStatus(port: number, origin: string | undefined): Promise<number> {
  return new Promise((resolve, reject) => {
    const request = http.request({
      host: '127.0.0.1',
      port,
      path: '/bridge',
      headers: {
        Connection: 'Upgrade',
        Upgrade: 'websocket',
        'Sec-WebSocket-Version': '13',
        'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==',
        ...(origin === undefined ? {} : { Origin: origin }),
      },
    });
    request.on('upgrade', (response, socket) => {
      socket.destroy();
      resolve(response.statusCode ?? 0);
    });
    request.on('response', (response) => {
      response.resume();
      resolve(response.statusCode ?? 0);
    });
    request.on('error', reject);
    request.end();
  });
}

test('a WebSocket to /bridge is refused from any origin but the page’s own', async ({ webServer }) => {
  const { port } = webServer;
  const cases: Array<{ origin: string | undefined; status: number }> = [
    { origin: `http://127.0.0.1:${port}`, status: 101 },
    { origin: `http://localhost:${port}`, status: 101 },
    { origin: 'http://attacker.example', status: 403 },
    { origin: `http://127.0.0.1:${port + 1}`, status: 403 },
    { origin: `https://127.0.0.1:${port}`, status: 403 },
    { origin: 'null', status: 403 },
    { origin: undefined, status: 403 },
  ];
  for (const { origin, status } of cases) expect(await upgradeStatus(port, origin), String(origin)).toBe(status);
});

test('a deep request, a large keyless first message and a lone surrogate leave every session answering', async ({
  page,
}) => {
  await open(page);
  const outcomes = await page.evaluate(async () => {
    /** Opens a socket of its own and sends the texts one after another; tells what the last one got. */
    const exchange = (make: (key: string) => string[]) =>
      new Promise<string>((resolve) => {
        const socket = new WebSocket(`ws://${location.host}/bridge`);
        let texts: string[] = [];
        socket.onmessage = (message) => {
          const data = JSON.parse(String(message.data));
          if (data.event === 'bridge.ready') texts = make(data.data.key);
          if (texts.length > 0) return socket.send(texts.shift()!);
          resolve(data.error ?? 'answered');
          socket.close();
        };
        // The server closes with 1009; the browser may report the abrupt end of a large send as 1006.
        socket.onclose = () => resolve('closed');
      });
    const deep = '['.repeat(100_000) + ']'.repeat(100_000);
    return {
      deepWithKey: await exchange((key) => [
        `{"id":1,"key":"${key}","cmd":"repository.listProducts","args":{}}`,
        `{"id":2,"key":"${key}","cmd":"repository.listProducts","args":${deep}}`,
      ]),
      deepFirst: await exchange((key) => [`{"id":1,"key":"${key}","cmd":"repository.listProducts","args":${deep}}`]),
      largeWithoutKey: await exchange(() => [
        `{"id":1,"cmd":"repository.listProducts","args":"${'x'.repeat(1024 * 1024)}"}`,
      ]),
    };
  });
  expect(outcomes).toEqual({ deepWithKey: 'malformed bridge request', deepFirst: 'closed', largeWithoutKey: 'closed' });

  // The page's own session still answers, and a note holding a lone surrogate is kept as U+FFFD.
  await page.evaluate(() => window.__VELMORA_TEST__!.setMockFile!('note.txt', 'a\ud800'));
  expect(await memoryFiles(page)).toEqual({ '/mock/appdata/note.txt': 'a\ufffd' });
});

test('a page beyond the sixteen sessions says why on its start screen, and starts once another has closed', async ({
  context,
}) => {
  test.setTimeout(240_000); // sixteen pages start one after another
  const pages: Page[] = [];
  for (let i = 0; i < 16; i++) {
    const page = await context.newPage();
    // A session of an earlier test may still be ending: a reload once it has gone starts this one.
    await expect(async () => {
      await page.goto('/');
      await expect(page.getByRole('heading', { name: 'ようこそ' })).toBeVisible({ timeout: 2_000 });
    }).toPass();
    pages.push(page);
  }

  const extra = await context.newPage();
  await extra.goto('/');
  const failure = extra.getByRole('alert');
  await expect(failure).toContainText('起動時の読み込みに失敗しました');
  await expect(failure).toContainText(
    'ブラウザーモードで同時に開けるページは16までです。ほかのタブを閉じてから再読み込みしてください',
  );

  await pages[0].close();
  await expect(async () => {
    await extra.reload();
    await expect(extra.getByRole('heading', { name: 'ようこそ' })).toBeVisible({ timeout: 2_000 });
  }).toPass();
});
