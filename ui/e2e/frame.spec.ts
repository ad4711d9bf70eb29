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
  { key: 'draws', label: 'ねん出' },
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
// The setup wizard's first step, which a database without settings opens on.
const setupWizard = (page: Page) => page.getByRole('heading', { name: 'ようこそ' });
const sidebarEntry = (page: Page, label: string) => page.locator('nav').getByRole('button', { name: label, exact: true });
const gateQuestion = (page: Page) => page.getByRole('dialog', { name: 'ページはロックされています' });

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
    if (theme === 'dark') await expect(page.locator('html')).toHaveClass(/\bdark\b/);
    else await expect(page.locator('html')).not.toHaveClass(/\bdark\b/);
    await expect(page.locator('aside')).toHaveCSS(
      'background-color',
      theme === 'dark' ? 'rgb(9, 9, 11)' : 'rgb(255, 255, 255)',
    );
    await page.screenshot({ path: testInfo.outputPath(`frame-${theme}.png`) });
  });
}

test('the sidebar reaches all ten pages, asking first on the four gated ones', async ({ page }) => {
  await loadWithSettings(page, { setupComplete: true, themeMode: 'dark' });
  await expect(heading(page)).toHaveText('ダッシュボード');
  const unlocked: string[] = [];

  for (const { key, label, ...entry } of NAV) {
    const before = (await appState(page)).page;
    const padlock = sidebarEntry(page, label).locator('svg.lucide-lock');
    if ('gated' in entry) {
      await expect(padlock).toHaveCount(1);
      // "いいえ" closes the question and leaves the page as it was; the next click asks again.
      await sidebarEntry(page, label).click();
      await expect(gateQuestion(page)).toContainText(`「${label}」ページは現在ロックされています。`);
      expect(await appState(page)).toEqual({ page: before, pendingGatePage: key, unlockedPages: unlocked });
      await gateQuestion(page).getByRole('button', { name: 'いいえ' }).click();
      await expect(gateQuestion(page)).toHaveCount(0);
      expect(await appState(page)).toEqual({ page: before, pendingGatePage: null, unlockedPages: unlocked });

      await sidebarEntry(page, label).click();
      await gateQuestion(page).getByRole('button', { name: 'はい' }).click();
      unlocked.push(key);
      await expect(padlock).toHaveCount(0);
    } else {
      await sidebarEntry(page, label).click();
    }
    await expect(heading(page)).toHaveText(label);
    await expect(sidebarEntry(page, label)).toHaveAttribute('aria-current', 'page');
    expect(await appState(page)).toEqual({ page: key, pendingGatePage: null, unlockedPages: unlocked });
  }

  // Once answered yes, a gated page opens at once for the rest of the run.
  await sidebarEntry(page, '在庫').click();
  await expect(heading(page)).toHaveText('在庫');
  await expect(gateQuestion(page)).toHaveCount(0);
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

test('the quick-entry shortcuts are taken by the page over the splash and the setup; Caps Lock is not Shift', async ({
  page,
}) => {
  const session = await tapPageSession(page, { hold: true });
  await page.goto('/');
  await expect(page.locator('#root')).toContainText('VELMORA Finance');
  // A listener added after the application's own sees whether the page took the key press.
  await page.evaluate(() => {
    (window as any).__taken = [];
    window.addEventListener('keydown', (event) => {
      if (!['Control', 'Meta', 'Alt', 'Shift'].includes(event.key)) (window as any).__taken.push(event.defaultPrevented);
    });
  });
  const cases = [
    { keys: 'Control+n', taken: true },
    { keys: 'Control+Shift+N', taken: true },
    { keys: 'Meta+n', taken: true },
    { keys: 'Control+Alt+n', taken: true },
    { keys: 'Control+N', taken: false }, // "N" without Shift: Caps Lock is on
    { keys: 'n', taken: false },
    { keys: 'Control+m', taken: false },
  ];
  const pressAll = async () => {
    await page.evaluate(() => ((window as any).__taken = []));
    for (const { keys } of cases) await page.keyboard.press(keys);
    return page.evaluate(() => (window as any).__taken);
  };
  expect(await pressAll()).toEqual(cases.map((c) => c.taken));

  await session.release();
  await expect(setupWizard(page)).toBeVisible();
  expect(await pressAll()).toEqual(cases.map((c) => c.taken));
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
