import http from 'node:http';
import { expect, test } from './fixtures';

test('browser mode serves the page, which shows the splash screen', async ({ page }) => {
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => message.type() === 'error' && errors.push(message.text()));

  await page.goto('/');
  await expect(page).toHaveTitle('VELMORA Finance');
  await expect(page.locator('html')).toHaveAttribute('lang', 'ja');
  await expect(page.locator('html')).toHaveClass(/\bdark\b/);
  await expect(page.locator('#root')).toContainText('VEL');
  await expect(page.locator('#root')).toContainText('VELMORA Finance');
  expect(errors).toEqual([]);
});

test('unknown paths are answered with the page', async ({ page }) => {
  await page.goto('/assets/unknown-name.js');
  await expect(page).toHaveTitle('VELMORA Finance');
});

test('a request naming another host is refused', async ({ webServer }) => {
  const status = await new Promise<number>((resolve, reject) => {
    const request = http.get(
      { host: '127.0.0.1', port: webServer.port, path: '/', headers: { Host: `attacker.example:${webServer.port}` } },
      (response) => {
        response.resume();
        resolve(response.statusCode ?? 0);
      },
    );
    request.on('error', reject);
  });
  expect(status).toBe(403);
});
