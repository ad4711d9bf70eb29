import { call } from '../bridge';
import { showToast } from '../app/toastStore';
import { reportSaveOutcome, type SaveOutcome } from './saveOutcome';

/** What a file is, for the messages when it cannot be built. */
export type ExportKind = 'pdf' | 'excel' | 'csv';

const BUILD_FAILED: Record<ExportKind, string> = {
  pdf: 'PDFの作成に失敗しました',
  excel: 'Excelの作成に失敗しました',
  csv: 'CSVの作成に失敗しました',
};

/**
 * Asks the core for an export and tells the user the outcome: the save's notification, or the
 * build failure with its reason. Never rejects; resolves to whether the file was saved.
 */
export async function runExport(kind: ExportKind, command: string, args: Record<string, unknown>): Promise<boolean> {
  let outcome: SaveOutcome;
  try {
    outcome = await call<SaveOutcome>(command, args);
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    console.error(`${kind} generate failed`, message);
    showToast('error', BUILD_FAILED[kind], message);
    return false;
  }
  return reportSaveOutcome(outcome);
}
