import { useRef } from 'react';

/**
 * The value, or the one given before while the new one equals it (compared as JSON). Parts of a
 * fresh answer that did not change keep their identity, so memoised components skip drawing them.
 */
export function useUnchanged<T>(value: T): T {
  const held = useRef<{ value: T; json: string } | null>(null);
  const json = JSON.stringify(value);
  if (held.current === null || held.current.json !== json) held.current = { value, json };
  return held.current.value;
}
