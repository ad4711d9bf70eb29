import { useEffect, useState } from 'react';
import { call } from '../bridge';
import { useDataVersion } from './dataStore';

export interface CoreQuery<T> {
  /** The last answer; kept while a newer question is under way. */
  data: T | null;
  error: string | null;
  /** Whether the last answer (or failure) was to the present arguments. */
  answered: boolean;
}

/**
 * Asks the core `cmd` with `args` and asks again when the arguments (compared as JSON) or the data
 * store's version change. An answer to an older question is dropped.
 */
export function useCoreQuery<T>(cmd: string, args: Record<string, unknown>): CoreQuery<T> {
  const version = useDataVersion();
  const key = JSON.stringify(args);
  const [state, setState] = useState<{ data: T | null; error: string | null; key: string | null }>({
    data: null,
    error: null,
    key: null,
  });

  useEffect(() => {
    let current = true;
    call<T>(cmd, JSON.parse(key) as Record<string, unknown>).then(
      (data) => current && setState({ data, error: null, key }),
      (error: unknown) => {
        if (!current) return;
        console.error(`${cmd} failed`, error);
        setState((previous) => ({
          data: previous.data,
          error: String(error instanceof Error ? error.message : error),
          key,
        }));
      },
    );
    return () => {
      current = false;
    };
  }, [cmd, key, version]);

  return { data: state.data, error: state.error, answered: state.key === key };
}
