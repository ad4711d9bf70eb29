import { beforeEach, describe, expect, it, vi } from 'vitest';
import { call, on } from '../bridge';
import { applyChanges, followDataChanges, useDataStore, writeWithChanges, type DataSnapshot } from './dataStore';

vi.mock('../bridge', () => ({ call: vi.fn(), on: vi.fn(() => () => undefined) }));

const status = { version: 1, loaded: true, loading: false, error: null };

function mirror(fields: Partial<DataSnapshot>): DataSnapshot {
  return { ...useDataStore.getInitialState(), ...fields };
}

describe('applyChanges', () => {
  it('merges a patch key by key: changed and new keys set, null keys removed, the rest kept', () => {
    const state = mirror({ soldByProduct: { '1': 5, '2': 3, '3': 7 }, unitCosts: { '1': 500 } });
    const next = applyChanges(state, {
      revision: 4,
      ...status,
      patches: { soldByProduct: { '2': 4, '3': null, '9': 1 } },
    });
    expect(next.soldByProduct).toEqual({ '1': 5, '2': 4, '9': 1 });
    expect(next).not.toHaveProperty('unitCosts');
    expect(next).not.toHaveProperty('patches');
    expect(next).not.toHaveProperty('revision');
    expect(state.soldByProduct).toEqual({ '1': 5, '2': 3, '3': 7 }); // the held state is not mutated
  });

  it('takes a whole field as sent, dropping keys it no longer has', () => {
    const state = mirror({ soldByProduct: { '1': 5, '2': 3 } });
    const next = applyChanges(state, { revision: 9, ...status, soldByProduct: { '2': 8 } });
    expect(next.soldByProduct).toEqual({ '2': 8 });
    expect(next.version).toBe(1);
  });

  it('patches several maps at once, array values included', () => {
    const item = { id: 7, productId: 2, label: '生地', unitAmount: 300, sortOrder: 0 };
    const state = mirror({ costItemsByProduct: { '1': [], '2': [] }, unitCosts: { '1': 0, '2': 0 } });
    const next = applyChanges(state, {
      revision: 3,
      ...status,
      patches: { costItemsByProduct: { '2': [item] }, unitCosts: { '2': 300 } },
    });
    expect(next.costItemsByProduct).toEqual({ '1': [], '2': [item] });
    expect(next.unitCosts).toEqual({ '1': 0, '2': 300 });
  });
});

describe('the mirror pulling from the core', () => {
  beforeEach(() => useDataStore.setState(useDataStore.getInitialState(), true));

  it('asks for the changes since the revision it holds and merges them into what it holds', async () => {
    const answers = [
      { revision: 2, ...status, soldByProduct: { '1': 5, '2': 3 }, products: [] },
      { revision: 5, ...status, version: 2, patches: { soldByProduct: { '1': 6, '2': null } } },
    ];
    const asked: unknown[] = [];
    vi.mocked(call).mockImplementation(async (cmd: string, args?: unknown) => {
      if (cmd !== 'store.snapshot') return null;
      asked.push(args);
      return answers.shift();
    });
    await useDataStore.getState().refresh();
    await useDataStore.getState().refreshSales();
    expect(asked[1]).toEqual({ since: 2 });
    expect(useDataStore.getState()).toMatchObject({ soldByProduct: { '1': 6 }, version: 2, loaded: true });
  });
});

describe('a write that answers the store changes it made', () => {
  beforeEach(() => useDataStore.setState(useDataStore.getInitialState(), true));

  // The core announcing a change while the write runs, as its refresh inside the write does.
  function announcer() {
    let listener: (data: unknown) => void = () => undefined;
    vi.mocked(on).mockImplementation((_event, handler) => {
      listener = handler as (data: unknown) => void;
      return () => undefined;
    });
    const stop = followDataChanges();
    return { announce: (revision: number) => listener({ revision, ...status }), stop };
  }

  it.each([
    { name: 'the answer brings everything announced: no pull', beyond: 0, pulls: 0 },
    { name: 'more was announced than the answer brings: one pull', beyond: 1, pulls: 1 },
  ])('$name', async ({ beyond, pulls }) => {
    const { announce, stop } = announcer();
    const snapshots: unknown[] = [];
    let announced = 0;
    vi.mocked(call).mockImplementation(async (_cmd: string, args?: unknown) => {
      snapshots.push(args);
      return { revision: announced, ...status, version: 9 };
    });
    await writeWithChanges(async (since) => {
      announced = since + 1 + beyond;
      announce(announced);
      return { changes: { revision: since + 1, ...status, version: 8, soldByProduct: { '1': 3 } } };
    });
    await new Promise((settle) => setTimeout(settle, 0));
    stop();
    expect(useDataStore.getState().soldByProduct).toEqual({ '1': 3 });
    expect(snapshots).toHaveLength(pulls);
    expect(useDataStore.getState().version).toBe(pulls ? 9 : 8);
  });
});

describe('a change announced before the page has asked for its mirror', () => {
  it("is left to the boot's first pull, and later ones are pulled", async () => {
    vi.resetModules();
    const bridge = await import('../bridge');
    const store = await import('./dataStore');
    let listener: (data: unknown) => void = () => undefined;
    vi.mocked(bridge.on).mockImplementation((_event, handler) => {
      listener = handler as (data: unknown) => void;
      return () => undefined;
    });
    const asked: unknown[] = [];
    let held = 3;
    vi.mocked(bridge.call).mockImplementation(async (_cmd: string, args?: unknown) => {
      asked.push(args);
      return { revision: held, ...status };
    });
    const stop = store.followDataChanges();
    listener({ revision: 2, ...status });
    await new Promise((settle) => setTimeout(settle, 0));
    expect(asked).toEqual([]);

    await store.pullMirror();
    expect(asked).toEqual([{ since: 0 }]);
    held = 4;
    listener({ revision: 4, ...status });
    await vi.waitFor(() => expect(asked).toEqual([{ since: 0 }, { since: 3 }]));
    stop();
  });
});
