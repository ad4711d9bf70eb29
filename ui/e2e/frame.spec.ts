import type { Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { tapPageSession, type PageSession } from './bridge';
import { expect, test } from './fixtures';

const NAV = [
  { key: 'dashboard', label: 'ダッシュボード' },
  { key: 'sales', label: '売上' },
  { key: 'expenses', label: '経費' },
  { key: 'products', label: '商品' },
  { key: 'inventory', label: '在庫', gated: true },
  { key: 'orders', label: '注文', gated: true },
  { key: 'draws', label: 'ねん出', title: 'ねん出管理' },
  { key: 'reports', label: 'レポート' },
  { key: 'data', label: 'データ管理', gated: true },
  { key: 'settings', label: '設定', gated: true },
] as const;

interface AppState {
  page: string;
  pendingGatePage: string | null;
  unlockedPages: string[];
}

const appState = (page: Page) => page.evaluate(() => window.__VELMORA_TEST__!.getAppState!() as AppState);
const heading = (page: Page) => page.getByRole('heading', { level: 1 });
// The title a page shows, where it is not the sidebar's label.
const titleOf = (entry: (typeof NAV)[number]) => ('title' in entry ? entry.title : entry.label);
// The setup wizard's first step, which a database without settings opens on.
// Found behind an open dialog too, where the page is hidden from assistive technology.
const setupWizard = (page: Page) => page.getByRole('heading', { name: 'ようこそ', includeHidden: true });
const sidebarEntry = (page: Page, label: string) =>
  page.locator('nav').getByRole('button', { name: label, exact: true, includeHidden: true });
const gateQuestion = (page: Page) => page.getByRole('dialog', { name: 'ページはロックされています' });

/** The theme in force: the root element's class and the sidebar's background. */
async function expectTheme(page: Page, theme: 'light' | 'dark') {
  if (theme === 'dark') await expect(page.locator('html')).toHaveClass(/\bdark\b/);
  else await expect(page.locator('html')).not.toHaveClass(/\bdark\b/);
  await expect(page.locator('aside')).toHaveCSS(
    'background-color',
    theme === 'dark' ? 'rgb(9, 9, 11)' : 'rgb(255, 255, 255)',
  );
}

/** Registers a product through the quick-entry menu, which reports it with a notification. */
async function registerProduct(page: Page, name: string, price: string) {
  await page.getByRole('button', { name: 'クイック登録' }).click();
  await page.getByRole('menuitem', { name: '商品を追加' }).click();
  const dialog = page.getByRole('dialog', { name: '＋ 商品追加' });
  await dialog.getByLabel('商品名').fill(name);
  await dialog.getByLabel('販売価格 (円)').fill(price);
  // By the keyboard: a notification on screen may lie over the dialog's buttons.
  await dialog.getByRole('button', { name: '登録', exact: true }).press('Enter');
  await expect(dialog).toHaveCount(0);
}

const notification = (page: Page, title: string) => page.getByRole('status').filter({ hasText: title });

/**
 * Loads the page with the session's first message held, writes the settings into the page's own
 * session, then lets the page boot: it reads them as a stored database would hand them over.
 */
async function loadWithSettings(page: Page, patch: Record<string, unknown>): Promise<PageSession> {
  const session = await tapPageSession(page, { hold: true });
  await page.goto('/');
  await session.call('repository.saveSettings', { patch });
  await session.release();
  return session;
}

test('the splash screen shows in the dark theme until the first load, then the setup on an empty database', async ({
  page,
}) => {
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  const session = await tapPageSession(page, { hold: true });
  await page.goto('/');

  // The session has not answered yet: the splash stays, dark from the first frame.
  await expect(page.locator('#root')).toContainText('VELMORA Finance');
  await expect(page.locator('#root')).toContainText('VEL');
  await expect(page.locator('html')).toHaveClass(/\bdark\b/);
  await expect(heading(page)).toHaveCount(0);

  await session.release();
  await expect(setupWizard(page)).toBeVisible();
  // The splash (its brand line in spaced capitals) is gone.
  await expect(page.locator('#root .tracking-\\[0\\.3em\\]')).toHaveCount(0);
  expect(await appState(page)).toEqual({ page: 'dashboard', pendingGatePage: null, unlockedPages: [] });
  expect(errors).toEqual([]);
});

for (const theme of ['light', 'dark'] as const) {
  test(`completed settings with the ${theme} theme: the splash in dark, then the dashboard in ${theme}`, async ({
    page,
  }, testInfo) => {
    const session = await tapPageSession(page, { hold: true });
    await page.goto('/');
    await session.call('repository.saveSettings', {
      patch: { setupComplete: true, themeMode: theme, companyName: 'ベルモラ工房' },
    });
    await expect(page.locator('#root')).toContainText('VELMORA Finance');
    await expect(page.locator('html')).toHaveClass(/\bdark\b/);

    await session.release();
    await expect(heading(page)).toHaveText('ダッシュボード');
    await expect(page.getByTestId('company-name')).toHaveText('ベルモラ工房');
    await expectTheme(page, theme);
    await page.screenshot({ path: testInfo.outputPath(`frame-${theme}.png`) });
  });
}

/**
 * Walks the sidebar from the dashboard through the ten pages in order. A gated page asks first:
 * "いいえ" leaves the page as it was and the next click asks again; "はい" opens it and takes its
 * padlock away. With `state` (browser mode's test hook) the application store is checked at every step.
 */
async function visitAllPages(page: Page, state?: () => Promise<AppState>) {
  const unlocked: string[] = [];
  const expectState = async (expected: AppState) => {
    if (state) expect(await state()).toEqual(expected);
  };
  let before: (typeof NAV)[number] = NAV[0];
  for (const entry of NAV) {
    const { key, label } = entry;
    const padlock = sidebarEntry(page, label).locator('svg.lucide-lock');
    if ('gated' in entry) {
      await expect(padlock).toHaveCount(1);
      await sidebarEntry(page, label).click();
      await expect(gateQuestion(page)).toContainText(`「${label}」ページは現在ロックされています。`);
      await expectState({ page: before.key, pendingGatePage: key, unlockedPages: unlocked });
      await gateQuestion(page).getByRole('button', { name: 'いいえ' }).click();
      await expect(gateQuestion(page)).toHaveCount(0);
      await expect(heading(page)).toHaveText(titleOf(before));
      await expectState({ page: before.key, pendingGatePage: null, unlockedPages: unlocked });

      await sidebarEntry(page, label).click();
      await gateQuestion(page).getByRole('button', { name: 'はい' }).click();
      unlocked.push(key);
      await expect(padlock).toHaveCount(0);
    } else {
      await sidebarEntry(page, label).click();
    }
    await expect(heading(page)).toHaveText(titleOf(entry));
    await expect(sidebarEntry(page, label)).toHaveAttribute('aria-current', 'page');
    await expectState({ page: key, pendingGatePage: null, unlockedPages: unlocked });
    before = entry;
  }

  // Once answered yes, a gated page opens at once for the rest of the run.
  await sidebarEntry(page, '在庫').click();
  await expect(heading(page)).toHaveText('在庫');
  await expect(gateQuestion(page)).toHaveCount(0);
}

test('the sidebar reaches all ten pages, asking first on the four gated ones', async ({ page }) => {
  await loadWithSettings(page, { setupComplete: true, themeMode: 'dark' });
  await expect(heading(page)).toHaveText('ダッシュボード');
  await visitAllPages(page, () => appState(page));
});

test('while the question is on screen other requests are ignored; Escape, the overlay and "閉じる" answer no', async ({
  page,
}) => {
  await loadWithSettings(page, { setupComplete: true, themeMode: 'light' });
  await expect(heading(page)).toHaveText('ダッシュボード');
  const answersNo: Record<string, () => Promise<void>> = {
    Escape: () => page.keyboard.press('Escape'),
    overlay: () => page.mouse.click(5, 5),
    閉じる: () => gateQuestion(page).getByRole('button', { name: '閉じる' }).click(),
  };
  for (const [way, answer] of Object.entries(answersNo)) {
    await sidebarEntry(page, '注文').click();
    await expect(gateQuestion(page)).toBeVisible();
    // The overlay covers the sidebar: the click is handed to the entry itself, and changes nothing.
    await sidebarEntry(page, '売上').dispatchEvent('click');
    expect(await appState(page), way).toEqual({ page: 'dashboard', pendingGatePage: 'orders', unlockedPages: [] });
    await answer();
    await expect(gateQuestion(page), way).toHaveCount(0);
    expect(await appState(page), way).toEqual({ page: 'dashboard', pendingGatePage: null, unlockedPages: [] });
    await expect(heading(page)).toHaveText('ダッシュボード');
  }
});

test('Ctrl+N opens the quick sale and Ctrl+Shift+N the expense over the splash and the setup; Caps Lock "N" opens nothing', async ({
  page,
}) => {
  const session = await tapPageSession(page, { hold: true });
  await page.goto('/');
  await expect(page.locator('#root')).toContainText('VELMORA Finance');
  // A listener added after the application's own sees whether the page took the key press.
  await page.evaluate(() => {
    (window as any).__taken = [];
    window.addEventListener('keydown', (event) => {
      if (!['Control', 'Meta', 'Alt', 'Shift'].includes(event.key))
        (window as any).__taken.push(event.defaultPrevented);
    });
  });
  const sale = '＋ 売上追加';
  const expense = '＋ 経費追加';
  const cases = [
    { keys: 'Control+n', opens: sale },
    { keys: 'Control+Shift+N', opens: expense },
    { keys: 'Meta+n', opens: sale },
    { keys: 'Meta+Shift+N', opens: expense },
    { keys: 'Control+Alt+n', opens: sale }, // Alt is not looked at
    { keys: 'Control+N', opens: null }, // "N" without Shift: Caps Lock is on
    { keys: 'n', opens: null },
    { keys: 'Control+m', opens: null },
  ];
  const dialogs = page.getByRole('dialog');
  const pressEach = async (view: string) => {
    for (const { keys, opens } of cases) {
      const what = `${keys} over the ${view}`;
      await page.evaluate(() => ((window as any).__taken = []));
      await page.keyboard.press(keys);
      expect(await page.evaluate(() => (window as any).__taken), what).toEqual([opens !== null]);
      if (opens) {
        await expect(dialogs, what).toHaveCount(1);
        await expect(page.getByRole('dialog', { name: opens }), what).toBeVisible();
        await page.keyboard.press('Escape');
      } else {
        // Give a dialog the frames it would need to appear.
        await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      }
      await expect(dialogs, what).toHaveCount(0);
    }
  };
  await pressEach('splash screen');
  await expect(page.locator('#root')).toContainText('VELMORA Finance');

  await session.release();
  await expect(setupWizard(page)).toBeVisible();
  await pressEach('setup wizard');

  // Over an open quick-entry dialog, the other kind takes its place.
  await page.keyboard.press('Control+n');
  await expect(page.getByRole('dialog', { name: sale })).toBeVisible();
  await page.keyboard.press('Control+Shift+N');
  await expect(page.getByRole('dialog', { name: expense })).toBeVisible();
  await expect(dialogs).toHaveCount(1);
  await page.keyboard.press('Control+n');
  await expect(page.getByRole('dialog', { name: sale })).toBeVisible();
  await expect(dialogs).toHaveCount(1);
  await expect(setupWizard(page)).toBeVisible();
});

test('the quick-entry menu opens and closes by its button, an entry, and a press outside', async ({ page }) => {
  await loadWithSettings(page, { setupComplete: true, themeMode: 'light' });
  const button = page.getByRole('button', { name: 'クイック登録' });
  const menu = page.getByRole('menu');

  await button.click();
  await expect(menu.getByRole('menuitem')).toHaveText(['売上を追加', '経費を追加', '商品を追加', '注文を追加']);
  await button.click();
  await expect(menu).toHaveCount(0);

  await button.click();
  await menu.getByRole('menuitem', { name: '経費を追加' }).click();
  await expect(menu).toHaveCount(0);
  // The entry opens its dialog; Escape closes it again.
  await expect(page.getByRole('dialog', { name: '＋ 経費追加' })).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(page.getByRole('dialog', { name: '＋ 経費追加' })).toHaveCount(0);

  await button.click();
  await heading(page).click();
  await expect(menu).toHaveCount(0);
  expect((await appState(page)).page).toBe('dashboard');
});

test('a notification leaves by itself 8 s after it appeared; a click takes another away at once', async ({ page }) => {
  // The page's clock moves only when the test moves it, so what is checked is what happens at
  // which time of that clock, however long the machine takes to get there.
  await page.clock.install({ time: new Date('2025-06-02T09:00:00') });
  await page.clock.pauseAt(new Date('2025-06-02T09:00:01'));
  await page.goto('/');
  await expect(setupWizard(page)).toBeVisible();

  for (let step = 0; step < 4; step++) await page.getByRole('button', { name: '次へ' }).click();
  await page.getByRole('button', { name: '開始する' }).click();
  await expect(heading(page)).toHaveText('ダッシュボード');
  const setupDone = notification(page, 'セットアップが完了しました');
  await expect(setupDone).toContainText('VELMORA Finance へようこそ');

  await page.clock.runFor(5_000);
  await registerProduct(page, 'Logo Tee', '1000');
  const registered = notification(page, '商品を登録しました');
  await expect(registered).toContainText('Logo Tee');
  // Oldest at the top.
  await expect(page.getByRole('status')).toHaveText([/^セットアップが完了しました/, /^商品を登録しました/]);

  // The clock stands still: only the click can take it away.
  await registered.click();
  await expect(registered).toHaveCount(0);
  await expect(setupDone).toBeVisible();

  await page.clock.runFor(2_999);
  await expect(setupDone).toBeVisible();
  await page.clock.runFor(1);
  await expect(setupDone).toHaveCount(0);
  expect((await appState(page)).page).toBe('dashboard');
});

test('desktop: settings stored in the database file bring the dashboard in the dark theme at the next start of the page', async ({
  desktop,
}, testInfo) => {
  const { page, configDir } = desktop;
  await expect(setupWizard(page)).toBeVisible();
  await expect(page.locator('html')).not.toHaveClass(/\bdark\b/); // "system" under a light platform scheme

  // Written beside the running program, as the repository writes them.
  execFileSync(
    'sqlite3',
    [
      '-cmd',
      '.timeout 5000',
      path.join(configDir, 'velmora-finance.db'),
      "INSERT INTO settings (key, value) VALUES ('setupComplete', 'true'), ('themeMode', 'dark'), ('companyName', 'ベルモラ工房')",
    ],
    { encoding: 'utf8' },
  );
  await page.reload();
  await expect(heading(page)).toHaveText('ダッシュボード');
  await expect(page.locator('html')).toHaveClass(/\bdark\b/);
  await expect(page.getByTestId('company-name')).toHaveText('ベルモラ工房');
  // In the shell the test hook does not exist.
  expect(await page.evaluate(() => window.__VELMORA_TEST__)).toBeUndefined();
  await page.screenshot({ path: testInfo.outputPath('desktop-frame-dark.png') });
});

for (const theme of ['light', 'dark'] as const) {
  test(`desktop, ${theme} theme from stored settings: the frame and its sidebar, the ten pages behind the gate, a notification`, async ({
    desktop,
  }, testInfo) => {
    const { page } = desktop;
    await expect(setupWizard(page)).toBeVisible();
    // Written through the page's own bridge object, then read by the boot of the reloaded page.
    await page.evaluate((patch) => window.__VELMORA_BRIDGE__!.invoke('repository.saveSettings', { patch }), {
      setupComplete: true,
      themeMode: theme,
      companyName: 'ベルモラ工房',
    });
    await page.reload();
    await expect(heading(page)).toHaveText('ダッシュボード');
    await expectTheme(page, theme);
    await expect(page.getByTestId('company-name')).toHaveText('ベルモラ工房');
    await expect(page.locator('nav').getByRole('button')).toHaveText(NAV.map((entry) => entry.label));

    await visitAllPages(page);
    await sidebarEntry(page, 'ダッシュボード').click();
    await expect(heading(page)).toHaveText('ダッシュボード');

    await registerProduct(page, '帆布トート', '3000');
    const registered = notification(page, '商品を登録しました');
    await expect(registered).toContainText('帆布トート');
    await expect(registered).toHaveCSS('background-color', theme === 'dark' ? 'rgb(24, 24, 27)' : 'rgb(255, 255, 255)');
    await page.screenshot({ path: testInfo.outputPath(`desktop-frame-${theme}.png`), animations: 'disabled' });
  });
}
