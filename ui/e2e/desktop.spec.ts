import { expect, test } from './fixtures';

test('the desktop window shows the page at its configured size, without the test hook', async ({ desktop }) => {
  const { page } = desktop;
  await expect(page).toHaveTitle('VELMORA Finance');
  // A new database has no settings: the page boots to the setup.
  await expect(page.locator('#root')).toContainText('セットアップ');
  expect(await page.evaluate(() => typeof window.__VELMORA_TEST__)).toBe('undefined');
  const size = await page.evaluate(() => ({ width: window.innerWidth, height: window.innerHeight }));
  expect(size).toEqual({ width: 1280, height: 820 });
});
