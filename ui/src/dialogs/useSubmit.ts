import { useRef, useState } from 'react';
import { call } from '../bridge';

/** What a save's checks found: the value to write, or the message that stops the save. */
export type Checked<T> = { value: T } | { refused: string };

/** The input as checked by the core the way its write command reads it (rule sets, values). */
export async function checkedInput<T extends object>(
  kind: 'product' | 'expense' | 'order' | 'batch',
  input: T,
): Promise<Checked<T>> {
  const refused = await call<string | null>('forms.checkInput', { kind, input });
  return refused === null ? { value: input } : { refused };
}

/**
 * The save of an entry dialog: the red line cleared, the dialog's checks run, and only when they
 * pass the write, busy meanwhile. One save at a time, its checks included. A failure is written
 * to the console and shown in the red line; a refusal only in the red line.
 */
export function useSubmit(logLabel: string, failureText: (error: unknown) => string) {
  const [message, setMessage] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const submit = async <T>(check: () => Promise<Checked<T>>, save: (value: T) => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setMessage(null);
    try {
      const checked = await check();
      if ('refused' in checked) {
        setMessage(checked.refused);
        return;
      }
      setBusy(true);
      await save(checked.value);
    } catch (error) {
      console.error(logLabel, error);
      setMessage(failureText(error));
    } finally {
      running.current = false;
      setBusy(false);
    }
  };
  return { message, setMessage, busy, submit };
}
