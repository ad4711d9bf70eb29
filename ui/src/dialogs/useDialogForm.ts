import { useEffect, useState } from 'react';

/**
 * A dialog's form: filled by `fill` when the dialog opens and again while open when `source`
 * (what it is filled from) changes; `set` changes one field.
 */
export function useDialogForm<F extends object, S>(open: boolean, source: S, fill: (source: S) => F) {
  const [form, setForm] = useState(() => fill(source));
  useEffect(() => {
    if (open) setForm(fill(source));
    // `fill` is a plain function of `source`; a new function each render changes nothing.
  }, [open, source]);
  const set = <K extends keyof F>(key: K, value: F[K]) => setForm((previous) => ({ ...previous, [key]: value }));
  return { form, setForm, set };
}
