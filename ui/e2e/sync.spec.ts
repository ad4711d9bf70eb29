import { randomUUID } from 'node:crypto';
import type { Browser, BrowserContext, Page, TestInfo } from '@playwright/test';
import { tapPageSession } from './bridge';
import { expect, test, type TestCloud } from './fixtures';
import { dismissToast, walkSetupWizard } from './entrySteps';
import { addOrder, addProduct, answerNextQuestion, goTo, showColourScheme } from './screenSteps';

// The engine polls every 15 s and wakes up at once on a realtime notice. On a loaded machine a
// pass may time out and the next poll makes up for it, so a change gets up to three intervals.
const WITHIN_POLL = { timeout: 45_000 };
// A step that waits on the cloud (sign-in, start, a save that restarts the engine).
const NETWORK = { timeout: 45_000 };
const PASSWORD = 'sync-pass-123';

const statusText = (page: Page) => page.getByTestId('sync-status-text');
const badge = (page: Page) => page.getByTitle('同期設定を開く');
const syncCard = (page: Page) =>
  page
    .getByRole('heading', { name: 'クラウド同期' })
    .locator('xpath=ancestor::div[contains(@class, "rounded-2xl")][1]');
const signInBox = (page: Page) => page.getByText('アカウントにログイン');
const message = (page: Page, text: string) => syncCard(page).getByText(text, { exact: true });

// Sessions opened by a test end with it, so that they stop syncing.
const sessions: BrowserContext[] = [];
test.afterEach(async () => {
  await Promise.all(sessions.splice(0).map((context) => context.close()));
});

/**
 * The setup wizard of a new data set. Its first page can take a while on a loaded machine
 * (database, first data load; the desktop's web engine too); the wizard's steps then go as usual.
 */
async function walkFirstStart(page: Page) {
  await expect(page.getByRole('heading', { name: 'ようこそ' })).toBeVisible({ timeout: 60_000 });
  await walkSetupWizard(page);
}

/**
 * A new browser-mode session (its own core and data), past the setup wizard. `pollIntervalMs`
 * replaces the engine's 15-second poll (through browser mode's test hook).
 */
async function newSession(browser: Browser, baseURL: string, pollIntervalMs?: number): Promise<Page> {
  const context = await browser.newContext({ baseURL });
  sessions.push(context);
  const page = await context.newPage();
  await page.setViewportSize({ width: 1280, height: 900 });
  const session = await tapPageSession(page);
  await page.goto('/');
  if (pollIntervalMs !== undefined) await session.call('test.setSyncPollInterval', { ms: pollIntervalMs });
  await walkFirstStart(page);
  return page;
}

// A gated page asks until its first yes in a page's run; later visits open it at once.
const unlocked = new WeakMap<Page, Set<string>>();
async function open(page: Page, label: '設定' | '注文' | '商品') {
  const seen = unlocked.get(page) ?? new Set<string>();
  unlocked.set(page, seen);
  await goTo(page, label, label !== '商品' && !seen.has(label));
  seen.add(label);
}

async function openSyncPanel(page: Page) {
  await open(page, '設定');
  await expect(page.getByText('端末名（同期先の表示名）')).toBeVisible();
}

async function connect(page: Page, address: string, key: string) {
  await page.getByLabel('Supabase プロジェクトURL').fill(address);
  await page.getByLabel('anon / public キー').fill(key);
  await page.getByRole('button', { name: '同期を有効化して接続' }).click();
}

/** Connects a session to the test cloud: sync is ready and asks for a sign-in. */
async function connectToCloud(page: Page, cloud: TestCloud) {
  await connect(page, cloud.url, cloud.anonKey);
  await expect(message(page, '同期の準備ができました。ログインしてください。')).toBeVisible(NETWORK);
  await expect(statusText(page)).toHaveText('ログインが必要です');
  await expect(signInBox(page)).toBeVisible();
}

/** Waits for the notification a step on the cloud ends with; it leaves by itself. */
async function awaitToast(page: Page, title: string) {
  await expect(page.getByText(title)).toBeVisible(NETWORK);
}

async function fillAccount(page: Page, email: string, password = PASSWORD) {
  await page.getByLabel('メールアドレス').fill(email);
  await page.getByLabel('パスワード').fill(password);
}

async function expectOnline(page: Page) {
  // The panel's text is the same while connecting; the badge tells the first pass has ended.
  await expect(statusText(page)).toHaveText('オンライン（リアルタイム同期）', NETWORK);
  await expect(badge(page)).toContainText('同期しています');
  await expect(badge(page)).toContainText('最新の状態に同期済み', NETWORK);
  await expect(signInBox(page)).toHaveCount(0);
}

async function signUp(page: Page, email: string) {
  await page.getByRole('button', { name: 'アカウントを新規作成' }).click();
  await fillAccount(page, email);
  await page.getByRole('button', { name: 'アカウント作成' }).click();
  await awaitToast(page, 'アカウントを作成しました');
  await expectOnline(page);
}

async function signIn(page: Page, email: string) {
  await fillAccount(page, email);
  await page.getByRole('button', { name: 'ログイン', exact: true }).click();
  await awaitToast(page, 'ログインしました');
  await expectOnline(page);
}

/** The sync card in both themes (the app follows the system scheme) at both window widths. */
async function shootPanel(page: Page, testInfo: TestInfo, state: string) {
  for (const colorScheme of ['light', 'dark'] as const) {
    await showColourScheme(page, colorScheme);
    for (const width of [1280, 1024]) {
      await page.setViewportSize({ width, height: 900 });
      await syncCard(page).screenshot({ path: testInfo.outputPath(`sync-${state}-${colorScheme}-${width}.png`) });
    }
  }
  await page.emulateMedia({ colorScheme: 'light' });
  await page.setViewportSize({ width: 1280, height: 900 });
}

const orderCard = (page: Page, customer: string) => page.getByRole('article').filter({ hasText: customer });

test('two browser sessions on one account share their orders; deletes stay deleted; the panel drives every step', async ({
  page,
  browser,
  webServer,
  testCloud,
}, testInfo) => {
  test.setTimeout(240_000);
  const account = `pair-${randomUUID()}@example.com`;

  // First session: nothing known, the connection values are asked for.
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.goto('/');
  await walkFirstStart(page);
  await expect(badge(page)).toContainText('未接続');
  await openSyncPanel(page);
  await expect(statusText(page)).toHaveText('未接続');
  await expect(page.getByText('接続設定', { exact: true })).toBeVisible();
  await shootPanel(page, testInfo, 'unconfigured');

  // Refusals: an address that is neither https nor this machine, and a key too short to be one.
  await connect(page, 'http://sync.example.com', testCloud.anonKey);
  await expect(message(page, 'プロジェクトURLは https:// で始まる必要があります')).toBeVisible(NETWORK);
  await connect(page, testCloud.url, 'short-key');
  await expect(message(page, 'anonキーが短すぎます（貼り付けミスの可能性）')).toBeVisible(NETWORK);
  await expect(statusText(page)).toHaveText('未接続');
  await shootPanel(page, testInfo, 'refused');

  await connectToCloud(page, testCloud);
  await expect(syncCard(page)).toContainText(`接続先: ${testCloud.url}`);
  await expect(badge(page)).toContainText('ログインが必要です');
  await shootPanel(page, testInfo, 'sign-in');

  // A sign-in to an account that does not exist shows the service's words and starts nothing.
  await fillAccount(page, account);
  await page.getByRole('button', { name: 'ログイン', exact: true }).click();
  await expect(message(page, 'Invalid login credentials')).toBeVisible(NETWORK);
  await expect(statusText(page)).toHaveText('ログインが必要です');
  await page.getByRole('button', { name: 'アカウントを新規作成' }).click();
  await shootPanel(page, testInfo, 'register');
  await page.getByRole('button', { name: 'ログインに戻る' }).click();
  await signUp(page, account);
  await expect(page.getByRole('button', { name: `ログアウト（${account}）` })).toBeVisible();

  // Second session signs in to the same account.
  const other = await newSession(browser, webServer.url);
  await openSyncPanel(other);
  await connectToCloud(other, testCloud);
  await signIn(other, account);

  // An order entered on one side appears on the other.
  await addProduct(page, 'Sync Tee', 1200);
  await addOrder(page, { customer: '同期 太郎', discount: 300, shipping: 500, lines: [['Sync Tee（¥1,200）', 2]] });
  await expect(statusText(page)).toHaveText('オンライン（リアルタイム同期）', WITHIN_POLL);
  await expect(syncCard(page)).toContainText(/最終同期 \d{4}\/\d{1,2}\/\d{1,2} \d{1,2}:\d{2}:\d{2}/);
  await shootPanel(page, testInfo, 'online');
  await open(other, '注文');
  await expect(orderCard(other, '同期 太郎')).toContainText('Sync Tee × 2', WITHIN_POLL);
  await expect(orderCard(other, '同期 太郎').getByTestId('order-total')).toHaveText('¥2,600');

  // Deleted on the second side: gone on the first, and later changes do not bring it back.
  const question = answerNextQuestion(other, true);
  await orderCard(other, '同期 太郎').getByRole('button', { name: '削除' }).click();
  await question;
  await dismissToast(other, '注文を削除しました');
  await open(page, '注文');
  await expect(orderCard(page, '同期 太郎')).toHaveCount(0, WITHIN_POLL);
  await addOrder(other, { customer: '後続 花子', lines: [['Sync Tee（¥1,200）', 1]] });
  await expect(orderCard(page, '後続 花子')).toBeVisible(WITHIN_POLL);
  await expect(orderCard(page, '同期 太郎')).toHaveCount(0);
  await expect(orderCard(other, '同期 太郎')).toHaveCount(0);

  // Signing out shows the sign-in box at once and keeps this device's data.
  await openSyncPanel(other);
  await other.getByRole('button', { name: `ログアウト（${account}）` }).click();
  await awaitToast(other, 'ログアウトしました');
  await expect(statusText(other)).toHaveText('ログインが必要です', NETWORK);
  await expect(signInBox(other)).toBeVisible();
  await expect(badge(other)).toContainText('ログインが必要です');
  await open(other, '注文');
  await expect(orderCard(other, '後続 花子')).toBeVisible();

  // A project that confirms e-mail addresses: the sign-up asks for the confirmation first.
  await openSyncPanel(other);
  await testCloud.faults({ confirm_email: 1 });
  try {
    const pending = `confirm-${randomUUID()}@example.com`;
    await other.getByRole('button', { name: 'アカウントを新規作成' }).click();
    await fillAccount(other, pending);
    await other.getByRole('button', { name: 'アカウント作成' }).click();
    await expect(
      message(other, `確認メールを送信しました。メールのリンクを開いた後、ログインしてください（${pending}）`),
    ).toBeVisible(NETWORK);
    await expect(signInBox(other)).toBeVisible();
    await expect(statusText(other)).toHaveText('ログインが必要です');
  } finally {
    await testCloud.faults({ reset: true });
  }

  // Turning sync off keeps the session; resuming brings it back online.
  await openSyncPanel(page);
  await page.getByRole('button', { name: '同期をオフにする' }).click();
  await awaitToast(page, '同期をオフにしました');
  await expect(statusText(page)).toHaveText('同期オフ', NETWORK);
  await expect(badge(page)).toContainText('同期オフ');
  await shootPanel(page, testInfo, 'disabled');
  await page.getByRole('button', { name: '同期を再開する' }).click();
  await expectOnline(page);
});

test('the desktop window signs in through the panel and makes one round trip with the cloud', async ({
  desktop,
  browser,
  webServer,
  testCloud,
}) => {
  test.setTimeout(240_000);
  const account = `desk-${randomUUID()}@example.com`;
  const window = desktop.page;
  await walkFirstStart(window);
  await openSyncPanel(window);
  await connectToCloud(window, testCloud);
  await signUp(window, account);
  await addProduct(window, 'Desk Mug', 900);

  // Up: the desktop's product reaches a browser session on the same account.
  const web = await newSession(browser, webServer.url);
  await openSyncPanel(web);
  await connectToCloud(web, testCloud);
  await signIn(web, account);
  await open(web, '商品');
  await expect(web.getByText('Desk Mug').first()).toBeVisible(WITHIN_POLL);

  // Down: the session's product reaches the desktop.
  await addProduct(web, 'Web Pin', 300);
  await open(window, '商品');
  await expect(window.getByText('Web Pin').first()).toBeVisible(WITHIN_POLL);
  await expect(window.getByText('Desk Mug').first()).toBeVisible();
});

test('a change reaches a session whose poll is an hour away, through the realtime notice', async ({
  browser,
  webServer,
  testCloud,
}) => {
  test.setTimeout(180_000);
  const account = `live-${randomUUID()}@example.com`;
  // The writer uploads at its own poll, every second here.
  const writer = await newSession(browser, webServer.url, 1_000);
  await openSyncPanel(writer);
  await connectToCloud(writer, testCloud);
  await signUp(writer, account);

  // The reader pulls once when it starts; after that only a realtime notice wakes it.
  const reader = await newSession(browser, webServer.url, 3_600_000);
  await openSyncPanel(reader);
  await connectToCloud(reader, testCloud);
  await signIn(reader, account);
  await open(reader, '商品');

  await addProduct(writer, 'Live Cap', 700);
  await expect(reader.getByText('Live Cap').first()).toBeVisible(WITHIN_POLL);
});
