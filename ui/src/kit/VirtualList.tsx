import { useVirtualizer } from '@tanstack/react-virtual';
import { Fragment, useEffect, useRef, type ReactNode } from 'react';
import { mergeClassNames } from './mergeClassNames';
import { Table, TableBody, TableCell, TableHeader, TableRow } from './Table';

interface VirtualRowsOptions {
  count: number;
  /** Expected height of a row in pixels; rows are measured once drawn. */
  estimateSize: number;
  overscan?: number;
  /** The indexes drawn (both ends included), whenever they change. */
  onRangeChange?: (first: number, last: number) => void;
}

/** The rows of a scrolled list that are near the view, with the space above and below them. */
function useVirtualRows({ count, estimateSize, overscan = 8, onRangeChange }: VirtualRowsOptions) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => estimateSize,
    overscan,
  });
  const items = virtualizer.getVirtualItems();
  const first = items.length > 0 ? items[0].index : 0;
  const last = items.length > 0 ? items[items.length - 1].index : -1;
  const paddingTop = items.length > 0 ? items[0].start : 0;
  const paddingBottom = items.length > 0 ? virtualizer.getTotalSize() - items[items.length - 1].end : 0;

  const onRange = useRef(onRangeChange);
  onRange.current = onRangeChange;
  useEffect(() => {
    if (last >= first) onRange.current?.(first, last);
  }, [first, last]);

  return { scrollRef, items, paddingTop, paddingBottom, measureElement: virtualizer.measureElement };
}

export interface VirtualListProps extends VirtualRowsOptions {
  /** The content of the row at an index (cards, a line of text …). */
  renderRow: (index: number) => ReactNode;
  /** The scrolled box; give it a height (for example flex-1 or h-[32rem]). */
  className?: string;
}

/** A list of any length of which only the rows near the view are drawn. */
export function VirtualList({ renderRow, className, ...options }: VirtualListProps) {
  const { scrollRef, items, paddingTop, paddingBottom, measureElement } = useVirtualRows(options);
  return (
    <div ref={scrollRef} className={mergeClassNames('overflow-y-auto', className)}>
      <div style={{ paddingTop, paddingBottom }}>
        {items.map((item) => (
          <div key={item.key} data-index={item.index} ref={measureElement}>
            {renderRow(item.index)}
          </div>
        ))}
      </div>
    </div>
  );
}

export interface VirtualTableProps extends VirtualRowsOptions {
  /** The header row(s), drawn inside TableHeader. */
  header: ReactNode;
  /**
   * The TableRow at an index; it must pass `rowProps` on to its tr (data-index and the ref that
   * measures it). Null while the row has not arrived: an empty row of the same height stands in.
   */
  renderRow: (index: number, rowProps: VirtualRowProps) => ReactNode | null;
  columns: number;
  className?: string;
}

export interface VirtualRowProps {
  'data-index': number;
  ref: (element: HTMLTableRowElement | null) => void;
}

/** A Table of the UI kit whose body draws only the rows near the view; rows keep the kit's look. */
export function VirtualTable({ header, renderRow, columns, className, ...options }: VirtualTableProps) {
  const { scrollRef, items, paddingTop, paddingBottom, measureElement } = useVirtualRows(options);
  return (
    <div ref={scrollRef} className={mergeClassNames('overflow-y-auto', className)}>
      <Table>
        <TableHeader>{header}</TableHeader>
        <TableBody>
          {paddingTop > 0 && (
            <tr aria-hidden="true">
              <td colSpan={columns} style={{ height: paddingTop, padding: 0 }} />
            </tr>
          )}
          {items.map((item) => {
            const rowProps = { 'data-index': item.index, ref: measureElement };
            return (
              <Fragment key={item.key}>
                {renderRow(item.index, rowProps) ?? (
                  <TableRow {...rowProps}>
                    <TableCell colSpan={columns} className="h-11" />
                  </TableRow>
                )}
              </Fragment>
            );
          })}
          {paddingBottom > 0 && (
            <tr aria-hidden="true">
              <td colSpan={columns} style={{ height: paddingBottom, padding: 0 }} />
            </tr>
          )}
        </TableBody>
      </Table>
    </div>
  );
}
