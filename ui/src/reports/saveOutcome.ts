import { showToast } from '../app/toastStore';

/** What the core reports of one save through the save dialog (or, in browser mode, a download). */
export interface SaveOutcome {
  saved: boolean;
  /** The suggested file name, which the success notification shows. */
  fileName: string;
  /** The failure's message; null when the file was saved or the dialog was cancelled. */
  error: string | null;
}

/**
 * Tells the user what became of a save: a success notification with the file name, an error
 * notification with the failure's message, nothing after a cancel. Returns whether it was saved.
 */
export function reportSaveOutcome(outcome: SaveOutcome): boolean {
  if (outcome.saved) {
    showToast('success', 'ファイルを保存しました', outcome.fileName);
  } else if (outcome.error !== null) {
    console.error('file save failed', outcome.error);
    showToast('error', 'ファイルの保存に失敗しました', outcome.error);
  }
  return outcome.saved;
}
