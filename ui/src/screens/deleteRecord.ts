import { askYesNo } from '../app/askYesNo';
import { fetchRecord, type RecordListName } from '../app/lists';
import { showToast } from '../app/toastStore';
import { call } from '../bridge';

export interface DeleteSteps {
  list: RecordListName;
  id: number;
  question: string;
  /** The repository command that deletes the record by id. */
  command: string;
  /** The data store's refresh action of the record's table. */
  refresh: () => Promise<void>;
  /** Developer log and user message of a failure. */
  logText: string;
  failureTitle: string;
  done: () => void;
}

/**
 * Deletes a list's record after a yes. A record that is gone already (deleted elsewhere) is
 * reported as a failed delete and the list is refreshed; any other failure changes nothing.
 */
export async function deleteAfterYes(steps: DeleteSteps): Promise<void> {
  if (!(await askYesNo(steps.question))) return;
  try {
    if ((await fetchRecord(steps.list, steps.id)) === null) {
      console.error(steps.logText, `no ${steps.list} record ${steps.id}`);
      showToast('error', steps.failureTitle);
      await steps.refresh();
      return;
    }
    await call(steps.command, { id: steps.id });
  } catch (error) {
    console.error(steps.logText, error);
    showToast('error', steps.failureTitle);
    return;
  }
  await steps.refresh();
  steps.done();
}
