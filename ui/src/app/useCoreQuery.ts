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

// The questions of the screens' queries not yet answered (nor failed), and who waits for none
// to be left.
let unanswered = 0;
let waiting: Array<() => void> = [];

function settleOne(): void {
  unanswered -= 1;
  if (unanswered > 0) return;
  const resolved = waiting;
  waiting = [];
  for (const resolve of resolved) resolve();
}

/** Resolves once every question sent by `useCoreQuery` has its answer or failure; at once if none waits. */
export function coreQueriesSettled(): Promise<void> {
  return unanswered === 0 ? Promise.resolve() : new Promise((resolve) => waiting.push(resolve));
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
    unanswered += 1;
    call<T>(cmd, JSON.parse(key) as Record<string, unknown>)
      .then(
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
      )
      .finally(settleOne);
    return () => {
      current = false;
    };
  }, [cmd, key, version]);

  return { data: state.data, error: state.error, answered: state.key === key };
}
