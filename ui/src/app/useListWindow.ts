import { useCallback, useEffect, useRef, useState } from 'react';
import { useDataVersion } from './dataStore';
import { fetchListWindow, type ListName, type ListQuery, type ListRows, type ListTotals } from './lists';

export interface ListWindowState<L extends ListName> {
  /** Rows matching the query; null until the first answer. */
  total: number | null;
  totals: ListTotals[L] | null;
  /** The row at an index of the matching rows, once its page has arrived. */
  rowAt: (index: number) => ListRows[L] | undefined;
  /** Tells which rows are on screen (both ends included); missing pages are asked for. */
  showRange: (first: number, last: number) => void;
  error: string | null;
}

interface Pages<Row> {
  key: string;
  rows: Map<number, Row[]>;
}

/**
 * A list of the core seen through windows: asks for the pages of rows on screen, and asks again
 * for them when the data store's `version` or the query changes. Until the new answer arrives the
 * rows already shown stay.
 */
export function useListWindow<L extends ListName>(list: L, query: ListQuery, pageSize = 100): ListWindowState<L> {
  const version = useDataVersion();
  const key = `${list}|${version}|${JSON.stringify(query)}`;
  const [pages, setPages] = useState<Pages<ListRows[L]>>({ key: '', rows: new Map() });
  const [total, setTotal] = useState<number | null>(null);
  const [totals, setTotals] = useState<ListTotals[L] | null>(null);
  const [error, setError] = useState<string | null>(null);

  const current = useRef({ key, list, query, pageSize });
  current.current = { key, list, query, pageSize };
  const asked = useRef(new Set<string>());
  const range = useRef({ first: 0, last: pageSize - 1 });

  const askPage = useCallback((page: number) => {
    const { key: askedKey, list: askedList, query: askedQuery, pageSize: size } = current.current;
    const id = `${askedKey}#${page}`;
    if (asked.current.has(id)) return;
    asked.current.add(id);
    fetchListWindow(askedList, askedQuery, page * size, size).then(
      (window) => {
        if (current.current.key !== askedKey) return; // a newer version or query has been asked for
        setTotal(window.total);
        setTotals(window.totals);
        setError(null);
        setPages((held) => {
          // The first page of a new key replaces the old pages at once, so no stale row mixes in.
          const rows = held.key === askedKey ? new Map(held.rows) : new Map<number, ListRows[L][]>();
          rows.set(page, window.rows as ListRows[L][]);
          return { key: askedKey, rows };
        });
      },
      (failure: unknown) => {
        asked.current.delete(id);
        if (current.current.key !== askedKey) return;
        console.error(`list ${askedList} failed`, failure);
        setError(failure instanceof Error ? failure.message : String(failure));
      },
    );
  }, []);

  const askRange = useCallback(
    (first: number, last: number) => {
      const size = current.current.pageSize;
      for (let page = Math.floor(first / size); page <= Math.floor(last / size); page += 1) askPage(page);
    },
    [askPage],
  );

  // A new version or query: ask again for what is on screen.
  useEffect(() => {
    asked.current.clear();
    askRange(range.current.first, range.current.last);
  }, [key, askRange]);

  const showRange = useCallback(
    (first: number, last: number) => {
      range.current = { first, last: Math.max(first, last) };
      askRange(first, Math.max(first, last));
    },
    [askRange],
  );

  const rowAt = useCallback(
    (index: number) => pages.rows.get(Math.floor(index / pageSize))?.[index % pageSize],
    [pages, pageSize],
  );

  return { total, totals, rowAt, showRange, error };
}
