import { useState } from 'react';

/**
 * The save of an entry dialog: one at a time (busy meanwhile), the red line cleared first, and a
 * failure written to the console and shown in the red line.
 */
export function useSubmit(logLabel: string, failureText: (error: unknown) => string) {
  const [message, setMessage] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const submit = async (work: () => Promise<void>) => {
    if (busy) return;
    setMessage(null);
    setBusy(true);
    try {
      await work();
    } catch (error) {
      console.error(logLabel, error);
      setMessage(failureText(error));
    } finally {
      setBusy(false);
    }
  };
  return { message, setMessage, busy, submit };
}
