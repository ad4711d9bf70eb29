// @vitest-environment jsdom
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { call } from '../bridge';
import { useAppStore, type AppSettings } from './appStore';
import { bootApplication, retryBoot } from './boot';
import { useBootState } from './bootState';
import { useDataStore } from './dataStore';
import { useCoreQuery } from './useCoreQuery';

vi.mock('../bridge', () => ({ call: vi.fn(), on: vi.fn(() => () => undefined), isBrowser: () => true }));

const settings: AppSettings = {
  companyName: 'VELMORA',
  currency: 'JPY',
  fiscalStartMonth: 4,
  logoPath: '',
  themeMode: 'light',
  backupSchedule: 'none',
  backupRetention: 30,
  setupComplete: true,
};

/** A core whose answers the test sets per command; records every command it was sent. */
function core(answers: Record<string, (args?: Record<string, unknown>) => unknown>) {
  const sent: string[] = [];
  vi.mocked(call).mockImplementation(async (cmd: string, args?: Record<string, unknown>) => {
    sent.push(cmd);
    const answer = answers[cmd];
    if (!answer) throw new Error(`unexpected command ${cmd}`);
    return answer(args);
  });
  return sent;
}

// The mirror's pull that follows the first screen, awaited so that it runs against this test's core.
const mirrorAsked = () =>
  vi.mocked(call).mock.calls.some(([cmd, args]) => cmd === 'store.snapshot' && typeof args?.since === 'number');
const mirrorPulled = () => vi.waitFor(() => expect(mirrorAsked()).toBe(true));

const nextTasks = async (count: number) => {
  for (let i = 0; i < count; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
};

// A first screen, shown once booted, that asks the core for its figures as the dashboard does.
function Figures() {
  useCoreQuery<number>('analytics.dashboard', { range: 'month' });
  return null;
}
function FirstScreen({ asksCore }: { asksCore: boolean }) {
  const booted = useBootState((state) => state.booted);
  return booted && asksCore ? <Figures /> : null;
}

// Mounted before the boot runs, as the application's root that starts it is.
let root: Root | null = null;
function showFirstScreen(asksCore: boolean) {
  const mounted = createRoot(document.body.appendChild(document.createElement('div')));
  flushSync(() => mounted.render(<FirstScreen asksCore={asksCore} />));
  root = mounted;
}
afterEach(() => {
  root?.unmount();
  root = null;
});

// A core's store revision only grows, across these tests as in a core that outlives its pages.
let revision = 0;
const loadedSnapshot = () => ({
  revision: ++revision,
  version: 1,
  loaded: true,
  loading: false,
  error: null,
  products: [],
});
const failedSnapshot = () => ({
  revision: ++revision,
  version: 0,
  loaded: false,
  loading: false,
  error: 'データの読み込みに失敗しました',
});

beforeEach(() => {
  vi.mocked(call).mockClear();
  useAppStore.setState(useAppStore.getInitialState(), true);
  useBootState.setState(useBootState.getInitialState(), true);
  useDataStore.setState(useDataStore.getInitialState(), true);
  document.documentElement.classList.add('dark');
  window.matchMedia = vi.fn(() => ({
    matches: true,
    addEventListener: vi.fn(),
    removeEventListener: vi.fn(),
  })) as never;
});

describe('boot sequence', () => {
  it('applies the settings, loads the data, then starts the backup check and the sync', async () => {
    const sent = core({
      'repository.getSettings': () => settings,
      'store.refresh': () => null,
      'store.snapshot': loadedSnapshot,
      'backup.runScheduledBackup': () => null,
      'sync.boot': () => ({ started: false, reason: 'not configured' }),
    });
    await bootApplication();
    expect(sent.slice(0, 3)).toEqual(['repository.getSettings', 'store.refresh', 'store.snapshot']);
    expect(sent.slice(3).sort()).toEqual(['backup.runScheduledBackup', 'store.snapshot', 'sync.boot']);
    expect(useAppStore.getState().settings).toEqual(settings);
    expect(document.documentElement.classList.contains('dark')).toBe(false);
    expect(useBootState.getState()).toMatchObject({ booted: true, failure: null });
    expect(useDataStore.getState().loaded).toBe(true);
    await mirrorPulled();
  });

  it('shows the first screen on the status alone and brings the mirror over after it', async () => {
    const product = { id: 7, productId: 'P-7', name: 'Tee' };
    core({
      'repository.getSettings': () => settings,
      'store.refresh': () => null,
      'store.snapshot': (args) =>
        args?.fields
          ? { version: 3, loaded: true, loading: false, error: null }
          : { ...loadedSnapshot(), version: 3, products: [product] },
      'backup.runScheduledBackup': () => null,
      'sync.boot': () => null,
    });
    // What the data store holds when the first screen is shown.
    let heldWhenBooted: object | null = null;
    const unsubscribe = useBootState.subscribe((state) => {
      if (state.booted && heldWhenBooted === null) heldWhenBooted = { ...useDataStore.getState() };
    });
    await bootApplication();
    unsubscribe();
    expect(call).toHaveBeenCalledWith('store.snapshot', { fields: ['version', 'loaded', 'loading', 'error'] });
    expect(useBootState.getState()).toMatchObject({ booted: true, failure: null });
    expect(heldWhenBooted).toMatchObject({ loaded: true, version: 3, products: [] });

    await mirrorPulled();
    await vi.waitFor(() => expect(useDataStore.getState().products).toEqual([product]));
    expect(useDataStore.getState().version).toBe(3);
  });

  it('keeps a failed settings read on the splash with its message, not the setup wizard', async () => {
    core({
      'repository.getSettings': () => {
        throw new Error('database is locked');
      },
      'store.refresh': () => null,
      'store.snapshot': loadedSnapshot,
      'backup.runScheduledBackup': () => null,
      'sync.boot': () => null,
    });
    await bootApplication();
    expect(useAppStore.getState().settings).toBeNull();
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    expect(useBootState.getState()).toMatchObject({ booted: true, failure: 'database is locked' });
    await mirrorPulled();
  });

  it('reports a failed first load, and a retry forgets the connection and loads again', async () => {
    let snapshot: () => object = failedSnapshot;
    const sent = core({
      'repository.getSettings': () => settings,
      'store.refresh': () => null,
      'store.snapshot': () => snapshot(),
      'backup.runScheduledBackup': () => null,
      'sync.boot': () => null,
      'database.resetDbConnection': () => null,
    });
    await bootApplication();
    expect(useBootState.getState().failure).toBe('データの読み込みに失敗しました');
    expect(useDataStore.getState().loaded).toBe(false);
    await mirrorPulled();

    snapshot = loadedSnapshot;
    sent.length = 0;
    vi.mocked(call).mockClear();
    await retryBoot();
    expect(sent).toEqual([
      'database.resetDbConnection',
      'repository.getSettings',
      'store.refresh',
      'store.snapshot',
      'store.snapshot',
    ]);
    expect(useBootState.getState().failure).toBeNull();
    expect(useDataStore.getState().loaded).toBe(true);
    await mirrorPulled();
  });

  it.each([
    ['is answered', (answer: (figures: number) => void) => answer(120_000)],
    ['fails', (_: unknown, fail: (error: Error) => void) => fail(new Error('analytics failed'))],
  ] as const)(
    "asks for the mirror, the backup check and the sync only once the first screen's query %s",
    async (_, settle) => {
      let answer: (figures: number) => void = () => undefined;
      let fail: (error: Error) => void = () => undefined;
      const figures = new Promise<number>((resolve, reject) => {
        answer = resolve;
        fail = reject;
      });
      const sent = core({
        'repository.getSettings': () => settings,
        'store.refresh': () => null,
        'store.snapshot': loadedSnapshot,
        'backup.runScheduledBackup': () => null,
        'sync.boot': () => null,
        'analytics.dashboard': () => figures,
      });
      showFirstScreen(true);
      const booting = bootApplication();
      await vi.waitFor(() => expect(sent).toContain('analytics.dashboard'));
      await nextTasks(5);
      expect(mirrorAsked()).toBe(false);
      expect(sent).not.toContain('backup.runScheduledBackup');
      expect(sent).not.toContain('sync.boot');

      settle(answer, fail);
      await booting;
      expect(mirrorAsked()).toBe(true);
      expect(sent).toContain('backup.runScheduledBackup');
      expect(sent).toContain('sync.boot');
    },
  );

  it('asks for the mirror at once when the first screen asks the core nothing, whatever else is under way', async () => {
    core({
      'repository.getSettings': () => settings,
      'store.refresh': () => null,
      'store.snapshot': loadedSnapshot,
      // A scheduled backup may run long: the mirror does not wait on it.
      'backup.runScheduledBackup': () => new Promise(() => undefined),
      'sync.boot': () => null,
    });
    showFirstScreen(false);
    await bootApplication();
    await mirrorPulled();
  });
});
