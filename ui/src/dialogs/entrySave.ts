import { useRef, useState } from 'react';
import { call } from '../bridge';
import { writeWithChanges } from '../app/dataStore';

/** What a save command answers: what the dialog shows afterwards, or the message refusing the input. */
export type SaveAnswer<T extends object> = T | { refused: string };

// The words for a refusal by a rule that carries no message of its own.
const UNWORDED_REFUSAL = '入力内容を確認してください';

/**
 * One save command of the core (`orders.save`, `expenses.save` …): the core checks what the dialog
 * holds with the form's rules, writes it and brings its store up to date, all in this one request;
 * the store's changes come back with the answer and are applied to the page's mirror here.
 */
export async function saveEntry<T extends object>(command: string, args: object): Promise<SaveAnswer<T>> {
  const answer = await writeWithChanges((since) => call<SaveAnswer<T>>(command, { ...args, since }));
  return 'refused' in answer ? { refused: answer.refused || UNWORDED_REFUSAL } : answer;
}

/**
 * The save of an entry dialog through its core command: the red line cleared, then busy while the
 * command runs; one save at a time. A refusal shows in the red line; a failure is also written to
 * the console. `saved` runs after a save.
 */
export function useEntrySave<T extends object = object>(
  command: string,
  logLabel: string,
  failureText: (error: unknown) => string,
) {
  const [message, setMessage] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const save = async (args: object, saved: (answer: T) => void) => {
    if (running.current) return;
    running.current = true;
    setMessage(null);
    setBusy(true);
    try {
      const answer = await saveEntry<T>(command, args);
      if ('refused' in answer) setMessage(answer.refused);
      else saved(answer);
    } catch (error) {
      console.error(logLabel, error);
      setMessage(failureText(error));
    } finally {
      running.current = false;
      setBusy(false);
    }
  };
  return { message, setMessage, busy, save };
}
