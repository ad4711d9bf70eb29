import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import type { Child } from './processes';

const RAISED = 'another start on this configuration folder: bringing the window to the front';
const NO_ANSWER =
  'VELMORA Finance はすでに起動していますが、応答がありません。しばらく待ってからもう一度お試しください。';

/** Resolves with the exit code once the process has ended. */
function exitCode(child: Child): Promise<number | null> {
  const { process } = child;
  if (process.exitCode !== null || process.signalCode !== null) return Promise.resolve(process.exitCode);
  return new Promise((resolve) => process.once('exit', (code) => resolve(code)));
}

/**
 * Waits until the page's start-up work is over. The boot sends the scheduled backup's check and the
 * sync's start behind its first screen; the sync's status names the device once that start has
 * run, and the core runs one command at a time, so a command sent then is answered after the
 * backup's check.
 */
async function settled(page: Page): Promise<void> {
  await expect(page.locator('#root')).toContainText('ようこそ', { timeout: 30_000 });
  await expect
    .poll(
      () =>
        page.evaluate(() =>
          window
            .__VELMORA_BRIDGE__!.invoke('sync.status')
            .then((status) => (status as { deviceName: string }).deviceName),
        ),
      { timeout: 30_000 },
    )
    .not.toBe('');
  await page.evaluate(() => window.__VELMORA_BRIDGE__!.invoke('backup.runScheduledBackup'));
}

/** Every file of the configuration folder, with a digest of its bytes (the database and its -wal/-shm included). */
function folderContents(folder: string): Record<string, string> {
  const contents: Record<string, string> = {};
  for (const entry of fs.readdirSync(folder, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile()) continue;
    const file = path.join(entry.parentPath, entry.name);
    contents[path.relative(folder, file)] = crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
  }
  return contents;
}

test('a second start on the folder brings the running window to the front and leaves, writing nothing', async ({
  desktop,
}) => {
  const { page, configDir, child } = desktop;
  await settled(page);
  const before = folderContents(configDir);
  expect(Object.keys(before)).toEqual(expect.arrayContaining(['velmora-finance.db', 'velmora-finance.lock']));

  const second = desktop.startAgain();
  expect(await exitCode(second), second.output).toBe(0);
  await child.waitFor(new RegExp(RAISED));
  expect(folderContents(configDir)).toEqual(before);
  // The first program still serves its window.
  expect(await page.evaluate(() => window.__VELMORA_BRIDGE__!.invoke('path.appConfigDir'))).toBe(configDir);
});

test('after the running program is killed, the next start takes its lock and its socket over', async ({ desktop }) => {
  const { page, configDir, child } = desktop;
  await settled(page);
  child.process.kill('SIGKILL');
  await exitCode(child);
  // The killed program's lock is still there for the next start to take over.
  expect(fs.existsSync(path.join(configDir, 'velmora-finance.lock'))).toBe(true);

  const next = desktop.startAgain();
  const nextPage = await desktop.restarted();
  await settled(nextPage);
  // It listens where the killed one did: a further start hands over to it.
  const further = desktop.startAgain();
  expect(await exitCode(further), further.output).toBe(0);
  await next.waitFor(new RegExp(RAISED));
});

test('a running program that does not answer: the next start says so and leaves, writing nothing', async ({
  desktop,
}) => {
  const { page, configDir, child } = desktop;
  await settled(page);
  const before = folderContents(configDir);
  child.process.kill('SIGSTOP');
  try {
    const second = desktop.startAgain();
    const code = await exitCode(second);
    expect(code, second.output).not.toBe(0);
    expect(code, second.output).not.toBeNull();
    expect(second.output).toContain(NO_ANSWER);
    expect(folderContents(configDir)).toEqual(before);
  } finally {
    child.process.kill('SIGCONT');
  }
});
