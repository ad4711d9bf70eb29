import { call } from '../bridge';
import { withChosenFile } from '../app/fileChooser';
import type { SaveOutcome } from '../reports/saveOutcome';

/** What a backup wrote; null from the core when the backup failed. */
export interface BackupResult {
  path: string;
  size: number;
}

/**
 * Lines of an import file listed with a reason, by their record numbers as a spreadsheet numbers
 * its rows (the header is 1): consecutive lines of one reason form one run. `taken` lines were
 * imported with the reading the reason gives; the others were left out.
 */
export interface ListedLines {
  record: number;
  lastRecord: number;
  reason: string;
  taken: boolean;
}

/** The listed lines of an import: the first runs, and counts that cover every line. */
export interface ImportListing {
  listed: ListedLines[];
  leftOutLines: number;
  notedLines: number;
  /** Runs past the ones listed. */
  unlistedRuns: number;
}

export interface ImportResult extends ImportListing {
  orders: number;
  products: number;
  expenses: number;
}

/**
 * The core's answer to an import: `lines` is 0 when the file held no usable Shopify lines (then
 * `listed` holds the reasons of the lines that were refused, if any).
 */
export type ShopifyImportAnswer = { lines: number } & Partial<ImportResult>;

export const createDbBackup = () => call<BackupResult | null>('backup.createDb');
export const createJsonBackup = () => call<BackupResult | null>('backup.createJson');
export const exportJsonBackup = () => call<SaveOutcome>('backup.exportJson');
/** The open dialog with one filter ("JSON" or "CSV"); null when cancelled. */
export const chooseFile = (kind: 'json' | 'csv') =>
  withChosenFile(`.${kind}`, () => call<string | null>('backup.chooseFile', { kind }));
/** Reads and checks a JSON backup file without changing anything; rejects with the refusal. */
export const checkJsonBackupFile = (path: string) => call<null>('backup.checkJsonFile', { path });
/** Restores the JSON backup file and refreshes the data store. */
export const restoreJsonBackupFile = (path: string) => call<null>('backup.restoreJsonFile', { path });
export const restoreDbBackup = (path: string) => call<null>('backup.restoreDb', { path });
export const relaunchApp = () => call<null>('backup.relaunch');
export const deleteBackup = (id: number, filePath: string) => call<null>('backup.delete', { id, filePath });
/** Reads, imports and refreshes the data store, all in the core. */
export const importShopifyFile = (path: string) => call<ShopifyImportAnswer>('import.shopifyFile', { path });

/** Progress of long work in the core, as its "progress" events carry it. */
export interface WorkProgress {
  task: string;
  done: number;
  total: number;
}

/** The file name of a path: the text after its last "\" or "/". */
export function fileNameOf(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

/** The message of a failure as the notification shows it. */
export function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
