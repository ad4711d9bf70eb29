import { defineConfig } from '@playwright/test';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = process.env.VELMORA_BUILD_DIR ?? path.resolve(here, '../build');

// Debian's Chromium drives browser mode; the desktop program is reached over CDP (see e2e/fixtures.ts).
export default defineConfig({
  testDir: './e2e',
  timeout: 60_000,
  workers: 2,
  forbidOnly: true,
  outputDir: path.join(buildDir, 'test-results', 'playwright-artifacts'),
  use: {
    browserName: 'chromium',
    launchOptions: {
      executablePath: process.env.VELMORA_CHROMIUM ?? '/usr/bin/chromium',
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
      ],
    },
    screenshot: 'only-on-failure',
  },
});
