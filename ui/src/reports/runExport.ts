import { call } from '../bridge';
import { reportSaveOutcome, type SaveOutcome } from './saveOutcome';

/**
 * Runs an export command of the core and tells the user how it went. A command that fails
 * (the file could not be built) is reported like a failed save; this never rejects.
 */
export async function runExport(cmd: string, args: Record<string, unknown>): Promise<boolean> {
  try {
    return reportSaveOutcome(await call<SaveOutcome>(cmd, args));
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    return reportSaveOutcome({ saved: false, fileName: '', error: message });
  }
}
