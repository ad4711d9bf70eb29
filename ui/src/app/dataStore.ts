import { create } from 'zustand';
import { call, on } from '../bridge';
import type { BackupRecord, CostItem, ExpenseCategory, Product, ProductionBatch } from './records';

/**
 * The small part of the core's data store that the page mirrors; maps are keyed by product row
 * id. The big lists (orders, sale lines, expenses, inventory entries, draws) stay in the core: a
 * screen asks for the rows it shows with useListWindow, a dialog for its record with fetchRecord.
 */
export interface DataSnapshot {
  products: Product[];
  costItemsByProduct: Record<string, CostItem[]>;
  batchesByProduct: Record<string, ProductionBatch[]>;
  unitCosts: Record<string, number>;
  categories: ExpenseCategory[];
  sharedSettings: Record<string, string>;
  backups: BackupRecord[];
  soldByProduct: Record<string, number>;
  version: number;
  loaded: boolean;
  loading: boolean;
  error: string | null;
}

export type RefreshAction =
  | 'refresh'
  | 'refreshProducts'
  | 'refreshSales'
  | 'refreshExpenses'
  | 'refreshInventory'
  | 'refreshBackups'
  | 'refreshDraws';

export interface DataStoreState extends DataSnapshot {
  refresh: () => Promise<void>;
  refreshProducts: () => Promise<void>;
  refreshSales: () => Promise<void>;
  refreshExpenses: () => Promise<void>;
  refreshInventory: () => Promise<void>;
  refreshBackups: () => Promise<void>;
  refreshDraws: () => Promise<void>;
  clearError: () => Promise<void>;
}

const initial: DataSnapshot = {
  products: [],
  costItemsByProduct: {},
  batchesByProduct: {},
  unitCosts: {},
  categories: [],
  sharedSettings: {},
  backups: [],
  soldByProduct: {},
  version: 0,
  loaded: false,
  loading: false,
  error: null,
};

type KeyedField = 'costItemsByProduct' | 'batchesByProduct' | 'unitCosts' | 'soldByProduct';

/**
 * What the core sends a mirror at a revision: the fields replaced since, whole, and for a map
 * keyed by product that changed only in part, a merge patch (a key's new value, null for a key
 * removed).
 */
export type StoreChanges = Partial<DataSnapshot> & {
  revision: number;
  patches?: { [F in KeyedField]?: Record<string, DataSnapshot[F][string] | null> };
};

/** The mirror's fields after the changes: whole fields as sent, patched maps merged key by key. */
export function applyChanges(state: DataSnapshot, changes: StoreChanges): Partial<DataSnapshot> {
  const { revision: _revision, patches = {}, ...whole } = changes;
  const next: Partial<DataSnapshot> = whole;
  for (const [field, patch] of Object.entries(patches) as Array<[KeyedField, Record<string, unknown>]>) {
    const merged: Record<string, unknown> = { ...state[field] };
    for (const [key, value] of Object.entries(patch)) {
      if (value === null) delete merged[key];
      else merged[key] = value;
    }
    (next as Record<KeyedField, unknown>)[field] = merged;
  }
  return next;
}

// The mirror is pulled from the core: every field changed since the store's revision held
// here, one pull at a time, again when more changed meanwhile.
let revision = 0;
let pulling: Promise<void> | null = null;
let pullAgain = false;
// Whether the mirror has been asked for at all. The boot asks for it behind its first screen, and
// that pull brings everything: a change the core announces before it (the end of the start's read)
// is left to it, rather than pulled while the boot's own requests wait behind the answer.
let asked = false;

async function pull(): Promise<void> {
  asked = true;
  if (pulling) {
    pullAgain = true;
    return pulling;
  }
  pulling = (async () => {
    do {
      pullAgain = false;
      receive(await call<StoreChanges>('store.snapshot', { since: revision }));
    } while (pullAgain);
  })().finally(() => (pulling = null));
  return pulling;
}

// Changes of a revision the mirror has passed meanwhile (another answer brought newer ones) are dropped.
function receive(changes: StoreChanges): void {
  if (changes.revision <= revision) return;
  revision = changes.revision;
  useDataStore.setState((state) => applyChanges(state, changes));
}

// Writes under way whose answers bring the store's changes along; the highest revision the core
// announced meanwhile, pulled only if those answers fall short of it.
let writing = 0;
let announcedMeanwhile = 0;

/**
 * A write that brings the core's store up to date itself and answers what the mirror lacks since
 * the revision it is handed (`changes`, as a pull would get them). The answer is applied here, so
 * the changes the core announces while the write runs need no pull of their own.
 */
export async function writeWithChanges<T extends object>(write: (since: number) => Promise<T>): Promise<T> {
  writing += 1;
  try {
    const answer = await write(revision);
    if ('changes' in answer) receive(answer.changes as StoreChanges);
    return answer;
  } finally {
    writing -= 1;
    if (writing === 0 && announcedMeanwhile > revision) void pullMirror();
  }
}

/** Brings the mirror up to the core's store; never rejects. */
export function pullMirror(): Promise<void> {
  return pull().catch((e) => console.error('data pull failed', e));
}

type Status = Pick<DataSnapshot, 'version' | 'loaded' | 'loading' | 'error'>;
const STATUS_FIELDS: Array<keyof Status> = ['version', 'loaded', 'loading', 'error'];

/** Takes over the store's status alone: whether it is loaded, its version and error. */
async function pullStatus(): Promise<void> {
  useDataStore.setState(await call<Status>('store.snapshot', { fields: STATUS_FIELDS }));
}

/** Runs a refresh of the core's store, then brings over what it changed (or `bring`s less); never rejects. */
async function run(action: RefreshAction | 'clearError', bring: () => Promise<void> = pull): Promise<void> {
  try {
    await call(`store.${action}`);
    await bring();
  } catch (error) {
    console.error(`data store ${action} failed`, error);
    useDataStore.setState({ error: error instanceof Error ? error.message : String(error), loading: false });
  }
}

export const useDataStore = create<DataStoreState>()(() => ({
  ...initial,
  refresh: () => run('refresh'),
  refreshProducts: () => run('refreshProducts'),
  refreshSales: () => run('refreshSales'),
  refreshExpenses: () => run('refreshExpenses'),
  refreshInventory: () => run('refreshInventory'),
  refreshBackups: () => run('refreshBackups'),
  refreshDraws: () => run('refreshDraws'),
  clearError: () => run('clearError'),
}));

/**
 * The start's load: the core's store refreshed and its status taken over, which is all a first
 * screen waits on; the mirrored lists and maps, which it does not show, come with `pullMirror`.
 */
export const refreshStatus = () => run('refresh', pullStatus);

/** The store's version: the key on which derived figures are asked for again. */
export function useDataVersion(): number {
  return useDataStore((state) => state.version);
}

/** Follows changes the core makes by itself (a sync applying remote changes, a restore). */
export function followDataChanges(): () => void {
  return on('data.changed', (data) => {
    const change = data as Pick<DataSnapshot, 'loaded' | 'loading' | 'error'> & { revision: number };
    useDataStore.setState({ loaded: change.loaded, loading: change.loading, error: change.error });
    if (change.revision <= revision || !asked) return;
    if (writing > 0) announcedMeanwhile = Math.max(announcedMeanwhile, change.revision);
    else void pullMirror();
  });
}
