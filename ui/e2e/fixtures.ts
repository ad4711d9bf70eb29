import { test as base, chromium, type Browser, type Page } from '@playwright/test';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { binDir, Child, freePort, repoDir, waitForHttp } from './processes';

export interface WebServer {
  url: string;
  port: number;
}

/** The loopback test cloud: its address, the public key it accepts, and its fault switches. */
export interface TestCloud {
  url: string;
  anonKey: string;
  faults: (settings: Record<string, unknown>) => Promise<unknown>;
}

export interface Desktop {
  browser: Browser;
  page: Page;
  /** The program's configuration folder (where its database lives). */
  configDir: string;
  child: Child;
}

/**
 * `webServer`: one velmora-web per worker on a free port (browser tests get it as baseURL).
 * `desktop`: a fresh velmora-finance per test, offscreen, with its own home folder, reached over CDP.
 */
export const test = base.extend<{ desktop: Desktop; desktopEnv: Record<string, string> }, { webServer: WebServer; testCloud: TestCloud }>({
  /** Further environment of the desktop program (test.use). */
  desktopEnv: [{}, { option: true }],

  webServer: [
    async ({}, use) => {
      const child = new Child(path.join(binDir, 'velmora-web'), ['--port', '0'], process.env);
      try {
        const [, url, port] = await child.waitFor(/(http:\/\/127\.0\.0\.1:(\d+)\/)/);
        await use({ url, port: Number(port) });
      } finally {
        await child.stop();
      }
    },
    { scope: 'worker' },
  ],
  baseURL: async ({ webServer }, use) => use(webServer.url),

  // Started only by the tests that ask for it: a private PostgreSQL behind a gateway on 127.0.0.1.
  testCloud: [
    async ({}, use) => {
      const anonKey = 'e2e-test-cloud-public-anon-key';
      const child = new Child(
        '/usr/bin/python3',
        [
          path.join(repoDir, 'tests/sync/test_cloud/test_cloud.py'),
          ...['--schema', path.join(repoDir, 'cloud/schema.sql')],
          ...['--standin', path.join(repoDir, 'tests/sync/test_cloud/auth_standin.sql')],
          ...['--anon-key', anonKey],
        ],
        process.env,
        true, // it stops when its input closes, so it cannot outlive this worker
      );
      try {
        const [, port] = await child.waitFor(/^READY (\d+)$/m, 180_000);
        const url = `http://127.0.0.1:${port}`;
        const faults = async (settings: Record<string, unknown>) => {
          const reply = await fetch(`${url}/_test/faults`, { method: 'POST', body: JSON.stringify(settings) });
          return reply.json();
        };
        await use({ url, anonKey, faults });
      } finally {
        await child.stop();
      }
    },
    { scope: 'worker', timeout: 240_000 },
  ],

  desktop: async ({ desktopEnv }, use) => {
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-desktop-'));
    const port = await freePort();
    const child = new Child(path.join(binDir, 'velmora-finance'), [], {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: path.join(home, 'config'),
      XDG_DATA_HOME: path.join(home, 'data'),
      XDG_CACHE_HOME: path.join(home, 'cache'),
      XDG_RUNTIME_DIR: home,
      QT_QPA_PLATFORM: 'offscreen',
      QTWEBENGINE_DISABLE_SANDBOX: '1',
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
      ...desktopEnv,
    });
    let browser: Browser | undefined;
    try {
      await waitForHttp(`http://127.0.0.1:${port}/json/version`, child);
      browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`, { noDefaults: true });
      const page = await firstAppPage(browser);
      await use({ browser, page, configDir: path.join(home, 'config', 'com.velmoraworks.finance'), child });
    } finally {
      await browser?.close().catch(() => undefined);
      await child.stop();
      fs.rmSync(home, { recursive: true, force: true });
    }
  },
});

async function firstAppPage(browser: Browser): Promise<Page> {
  const deadline = Date.now() + 30_000;
  for (;;) {
    for (const context of browser.contexts())
      for (const page of context.pages()) if (page.url().startsWith('velmora://')) return page;
    if (Date.now() > deadline) throw new Error('the desktop window did not load its page');
    await new Promise((r) => setTimeout(r, 200));
  }
}

export { expect } from '@playwright/test';
