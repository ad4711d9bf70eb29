// Helpers of the dialog tests: the core's commands answered by handlers, and the data store
// filled with a few records. Test files mock '../bridge' themselves (vi.mock is hoisted per file).
import { vi } from 'vitest';
import { call } from '../bridge';
import type { AppSettings } from '../app/appStore';
import { useDataStore } from '../app/dataStore';
import type { ExpenseCategory, Product } from '../app/records';
import { useToastStore } from '../app/toastStore';

export type Handler = (args: Record<string, unknown>) => unknown;

/** The settings as the setup wizard saves them with its defaults. */
export const DEFAULT_SETTINGS: AppSettings = {
  companyName: 'VELMORA',
  currency: 'JPY',
  fiscalStartMonth: 1,
  logoPath: '',
  themeMode: 'system',
  backupSchedule: 'none',
  backupRetention: 30,
  setupComplete: true,
};

/**
 * Answers each command by its handler; a command without one fails the call.
 */
export function answerCalls(handlers: Record<string, Handler>): void {
  vi.mocked(call).mockImplementation(async (cmd: string, args: Record<string, unknown> = {}) => {
    const handler = handlers[cmd];
    if (!handler) throw new Error(`unexpected command ${cmd}`);
    return handler(args);
  });
}

/** The argument records of every call of the command so far. */
export function argsOf(cmd: string): Record<string, unknown>[] {
  return vi
    .mocked(call)
    .mock.calls.filter(([name]) => name === cmd)
    .map(([, args]) => args ?? {});
}

/** The writes asked for so far: repository operations other than reads, and saves. */
export function writes(): string[] {
  return vi
    .mocked(call)
    .mock.calls.map(([name]) => name)
    .filter(
      (name) =>
        (name.startsWith('repository.') && !/^repository\.(get|list|next)/.test(name)) || name.endsWith('.save'),
    );
}

/**
 * The core's answer to a successful save: what the dialog is told (`answer`) and the store's
 * changes since the revision the page sent, raising the version to `version`.
 */
export function savedEntry(answer: object = {}, version = 7) {
  return (args: Record<string, unknown>) => ({
    ...answer,
    changes: { revision: (args.since as number) + 1, version, loaded: true, loading: false, error: null },
  });
}

/** The core's answer to a successful order save: the number and the total saved. */
export const savedOrder = (orderNumber: string, total: number, version = 7) =>
  savedEntry({ orderNumber, total }, version);

export function product(id: number, name: string, price: number): Product {
  return {
    id,
    productId: '',
    sku: '',
    name,
    category: '',
    variation: '',
    size: '',
    color: '',
    price,
    imagePath: '',
    memo: '',
    saleStartDate: null,
    saleEndDate: null,
    isActive: true,
    archivedAt: null,
    costMethod: 'per_unit',
    breakEvenInitialCost: 0,
    createdAt: '2024-05-01T00:00:00.000Z',
    updatedAt: '2024-05-01T00:00:00.000Z',
  };
}

export const CATEGORIES: ExpenseCategory[] = [
  { id: 11, name: '広告費', kind: 'variable', isSystem: true },
  { id: 12, name: '家賃', kind: 'fixed', isSystem: true },
];

/** The data store with two products and stubbed refresh actions; answers the stubs. */
export function fillDataStore(products: Product[] = [product(1, 'Logo Tee', 1000), product(2, 'Cap', 0)]) {
  const refresh = {
    refresh: vi.fn(async () => undefined),
    refreshSales: vi.fn(async () => undefined),
    refreshExpenses: vi.fn(async () => undefined),
    refreshProducts: vi.fn(async () => undefined),
  };
  useDataStore.setState({ products, categories: CATEGORIES, loaded: true, ...refresh });
  return refresh;
}

export function toasts() {
  return useToastStore.getState().toasts.map(({ type, title, description }) => ({ type, title, description }));
}

export function resetToasts(): void {
  useToastStore.setState({ toasts: [] });
}

/**
 * Watches a button from now on and tells, when asked, every label it has shown and whether it was
 * ever disabled, however briefly: the mutation records keep the states between two renders.
 */
export function watchButton(button: HTMLElement): () => { labels: string[]; everDisabled: boolean } {
  const labels = new Set([button.textContent ?? '']);
  let everDisabled = button.hasAttribute('disabled');
  const note = (records: MutationRecord[]) => {
    for (const record of records) {
      if (record.type === 'attributes') everDisabled = true;
      if (record.type === 'characterData') labels.add(record.oldValue ?? '');
      record.removedNodes.forEach((node) => labels.add(node.textContent ?? ''));
      record.addedNodes.forEach((node) => labels.add(node.textContent ?? ''));
    }
    labels.add(button.textContent ?? '');
  };
  const observer = new MutationObserver(note);
  observer.observe(button, {
    subtree: true,
    childList: true,
    characterData: true,
    characterDataOldValue: true,
    attributeFilter: ['disabled'],
  });
  return () => {
    note(observer.takeRecords());
    observer.disconnect();
    return { labels: [...labels], everDisabled };
  };
}

/** A promise settled from outside, to hold a call of the core pending. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((settle) => {
    resolve = settle;
  });
  return { promise, resolve };
}
