import { useEffect, useState } from 'react';
import { fetchRecord, type RecordListName, type ListRows } from '../app/lists';

/**
 * The record an edit dialog works on, fetched from the core by id when the dialog opens or is
 * handed another id; a later change of the data store does not fetch it again, so nothing the
 * user types is replaced. `ready` is false while an id is given and its record has not arrived
 * (also when it could not be fetched), so the dialog never saves an edit as a new record.
 */
export function useEditedRecord<L extends RecordListName>(list: L, open: boolean, id: number | null | undefined) {
  const [record, setRecord] = useState<ListRows[L] | null>(null);
  const wanted = open && id !== null && id !== undefined ? id : null;
  useEffect(() => {
    setRecord(null);
    if (wanted === null) return;
    let current = true;
    fetchRecord(list, wanted).then(
      (found) => {
        if (current) setRecord(found);
      },
      (error: unknown) => console.error(`${list} record fetch failed`, error),
    );
    return () => {
      current = false;
    };
  }, [list, wanted]);
  const held = record !== null && record.id === wanted ? record : null;
  return { record: held, ready: wanted === null || held !== null };
}
