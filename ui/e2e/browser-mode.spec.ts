import http from 'node:http';
import { expect, test } from './fixtures';

test('browser mode serves the page, which boots from the splash screen to the setup', async ({ page, request }) => {
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => message.type() === 'error' && errors.push(message.text()));

  // The document starts in the dark theme, before any setting is read.
  const html = await (await request.get('/')).text();
  expect(html).toContain('<html lang="ja" class="dark">');
  expect(html).toContain('<div id="root"></div>');

  await page.goto('/');
  await expect(page).toHaveTitle('VELMORA Finance');
  // An empty in-memory database has no settings: the setup follows the splash screen.
  await expect(page.locator('#root')).toContainText('セットアップ');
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
