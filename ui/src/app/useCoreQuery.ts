import { useEffect, useState } from 'react';
import { call } from '../bridge';
import { useDataVersion } from './dataStore';

export interface CoreQuery<T> {
  /** The last answer; kept while a newer question is under way. */
  data: T | null;
  error: string | null;
}

/**
 * Asks the core `cmd` with `args` and asks again when the arguments (compared as JSON) or the data
 * store's version change. An answer to an older question is dropped.
 */
export function useCoreQuery<T>(cmd: string, args: Record<string, unknown>): CoreQuery<T> {
  const version = useDataVersion();
  const key = JSON.stringify(args);
  const [state, setState] = useState<CoreQuery<T>>({ data: null, error: null });

  useEffect(() => {
    let current = true;
    call<T>(cmd, JSON.parse(key) as Record<string, unknown>).then(
      (data) => current && setState({ data, error: null }),
      (error: unknown) => {
        if (!current) return;
        console.error(`${cmd} failed`, error);
        setState((previous) => ({ data: previous.data, error: String(error instanceof Error ? error.message : error) }));
      },
    );
    return () => {
      current = false;
    };
  }, [cmd, key, version]);

  return state;
}
