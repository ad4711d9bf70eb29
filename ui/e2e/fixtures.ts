import { expect, test as base, chromium, type Browser, type Page } from '@playwright/test';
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
  /**
   * After the program restarted itself (or was ended and started again): waits for the first
   * process to end and for the new one's window, and answers its page (the new process is stopped
   * with the fixture).
   */
  restarted(): Promise<Page>;
  /** Starts the program once more on the same folders (stopped with the fixture). */
  startAgain(): Child;
}

/** The program started again by itself for the home folder: its process ids. */
function relaunchedPids(home: string, program: string, except: number | undefined): number[] {
  const pids: number[] = [];
  for (const entry of fs.readdirSync('/proc')) {
    const pid = Number(entry);
    if (!Number.isInteger(pid) || pid === except) continue;
    try {
      if (fs.readlinkSync(`/proc/${pid}/exe`) !== program) continue;
      if (fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`HOME=${home}`)) pids.push(pid);
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return pids;
}

async function stopPid(pid: number): Promise<void> {
  const alive = () => {
    try {
      process.kill(pid, 0);
      return true;
    } catch {
      return false;
    }
  };
  if (!alive()) return;
  process.kill(pid, 'SIGTERM');
  for (let waited = 0; alive(); waited += 100) {
    if (waited === 5_000) process.kill(pid, 'SIGKILL');
    await new Promise((r) => setTimeout(r, 100));
  }
}

/**
 * `webServer`: one velmora-web per worker on a free port (browser tests get it as baseURL).
 * `desktop`: a fresh velmora-finance per test, offscreen, with its own home folder, reached over CDP.
 */
export const test = base.extend<
  { desktop: Desktop; desktopEnv: Record<string, string>; desktopSaveAnswer: string | undefined },
  { webServer: WebServer; testCloud: TestCloud }
>({
  /** Further environment of the desktop program (test.use). */
  desktopEnv: [{}, { option: true }],
  /** A file name in the configuration folder that the desktop's next save dialog answers with. */
  desktopSaveAnswer: [undefined, { option: true }],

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

  desktop: async ({ desktopEnv, desktopSaveAnswer }, use) => {
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-desktop-'));
    const configDir = path.join(home, 'config', 'com.velmoraworks.finance');
    const port = await freePort();
    const program = path.join(binDir, 'velmora-finance');
    const env = {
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
      ...(desktopSaveAnswer ? { VELMORA_TEST_SAVE_PATH: path.join(configDir, desktopSaveAnswer) } : {}),
    };
    const child = new Child(program, [], env);
    const others: Child[] = [];
    const startAgain = () => {
      const other = new Child(program, [], env);
      others.push(other);
      return other;
    };
    const browsers: Browser[] = [];
    const connect = async () => {
      const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`, { noDefaults: true });
      browsers.push(browser);
      return browser;
    };
    try {
      await waitForHttp(`http://127.0.0.1:${port}/json/version`, child);
      const browser = await connect();
      const page = await firstAppPage(browser);
      const restarted = async () => {
        // A process ended by a signal keeps no exit code: its signal tells that it has ended.
        const ended = child.process.exitCode !== null || child.process.signalCode !== null;
        await new Promise<void>((resolve) => (ended ? resolve() : child.process.once('exit', () => resolve())));
        // The new process serves the same debugging port once its web engine is up; the test's
        // own time limit ends the wait if it never does.
        await expect
          .poll(
            () =>
              fetch(`http://127.0.0.1:${port}/json/version`).then(
                (r) => r.ok,
                () => false,
              ),
            { timeout: 0 },
          )
          .toBe(true);
        return firstAppPage(await connect());
      };
      await use({ browser, page, configDir, child, restarted, startAgain });
    } finally {
      for (const browser of browsers) await browser.close().catch(() => undefined);
      await child.stop();
      for (const other of others) await other.stop();
      for (const pid of relaunchedPids(home, program, child.process.pid)) await stopPid(pid);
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
