import type { ReactNode } from 'react';
import {
  Card,
  EmptyState,
  TableHead,
  TableRow,
  VirtualTable,
  type EmptyStateProps,
  type VirtualRowProps,
} from '../kit';

export interface TableColumn {
  label: string;
  /** Figures and actions sit at the right edge. */
  right?: boolean;
}

export interface RecordsTableCardProps {
  /** Rows the screen's filters select, unknown until the first answer; 0 shows the empty state. */
  total: number | null;
  columns: TableColumn[];
  empty: EmptyStateProps;
  onRangeChange: (first: number, last: number) => void;
  renderRow: (index: number, rowProps: VirtualRowProps) => ReactNode | null;
}

/** A screen's records in a card that fills the page: the empty state, or the rows in windows under a column header. */
export function RecordsTableCard({ total, columns, empty, onRangeChange, renderRow }: RecordsTableCardProps) {
  return (
    <Card className="flex min-h-0 flex-1 flex-col overflow-hidden">
      {total === 0 ? (
        <EmptyState className="m-4" {...empty} />
      ) : (
        <VirtualTable
          className="min-h-0 flex-1"
          columns={columns.length}
          count={total ?? 0}
          estimateSize={45}
          onRangeChange={onRangeChange}
          header={
            <TableRow>
              {columns.map((column) => (
                <TableHead key={column.label} className={column.right ? 'text-right' : undefined}>
                  {column.label}
                </TableHead>
              ))}
            </TableRow>
          }
          renderRow={renderRow}
        />
      )}
    </Card>
  );
}
