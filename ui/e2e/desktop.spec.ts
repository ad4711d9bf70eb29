import { expect, test } from './fixtures';

test('the desktop window shows the page at its configured size', async ({ desktop }) => {
  const { page } = desktop;
  await expect(page).toHaveTitle('VELMORA Finance');
  await expect(page.locator('#root')).toContainText('VELMORA Finance');
  const size = await page.evaluate(() => ({ width: window.innerWidth, height: window.innerHeight }));
  expect(size).toEqual({ width: 1280, height: 820 });
});
