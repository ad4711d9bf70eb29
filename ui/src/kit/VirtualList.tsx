import { useVirtualizer, type Virtualizer } from '@tanstack/react-virtual';
import { Fragment, useEffect, useLayoutEffect, useReducer, useRef, type ReactNode } from 'react';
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

/**
 * The tallest scroll box drawn. Chromium lays nothing out past 33,554,432 px, so a longer list
 * (a million orders) is drawn in a box of this height, each pixel of scrolling moving through
 * proportionally more of the list; below it a pixel scrolled is a pixel of the list.
 */
export const MAX_SCROLL_HEIGHT = 15_000_000;

/** Row sizes as the virtualizer keeps them when the list is shrunk by `scale` to fit the box. */
function shrunkMeasure(scale: number) {
  return (element: Element, entry: ResizeObserverEntry | undefined, instance: Virtualizer<HTMLDivElement, Element>) => {
    if (!entry) {
      // Without an observer entry the size already kept (shrunk) stands, as in the library's own measure.
      const kept = instance.itemSizeCache.get(instance.options.getItemKey(instance.indexFromElement(element)));
      if (kept !== undefined) return kept;
    }
    const box = entry?.borderBoxSize?.[0];
    return (box ? Math.round(box.blockSize) : (element as HTMLElement).offsetHeight) / scale;
  };
}

/**
 * The rows of a scrolled list that are near the view, with the space above and below them.
 * Past MAX_SCROLL_HEIGHT the virtualizer works in coordinates shrunk by `scale`: the box is its
 * total size high, and the view's top maps onto the list so that the box's first and last
 * positions show the list's first and last rows; the drawn rows keep their real heights.
 */
function useVirtualRows({ count, estimateSize, overscan = 8, onRangeChange }: VirtualRowsOptions) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const scale = Math.max(1, (count * estimateSize) / MAX_SCROLL_HEIGHT);
  const virtualizer = useVirtualizer({
    count,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => estimateSize / scale,
    overscan,
    measureElement: scale > 1 ? shrunkMeasure(scale) : undefined,
  });
  useEffect(() => {
    // Sizes kept at another scale no longer add up.
    if (scale > 1) virtualizer.measure();
  }, [scale, virtualizer]);
  // The shrunk layout moves with every pixel scrolled, not only when the drawn range changes.
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    const box = scrollRef.current;
    if (scale === 1 || !box) return;
    box.addEventListener('scroll', redraw, { passive: true });
    return () => box.removeEventListener('scroll', redraw);
  }, [scale]);

  // A view moved to the list's end stays there while the rows drawn there are measured: rows
  // taller than estimated make the list longer than the box was when the view reached its end.
  // Only a scroll upwards leaves the end; the virtualizer's own adjustments scroll downwards.
  const atEnd = useRef(false);
  useEffect(() => {
    const box = scrollRef.current;
    if (!box) return;
    let lastTop = box.scrollTop;
    const note = () => {
      const top = box.scrollTop;
      const reached = top > 0 && top + box.clientHeight >= box.scrollHeight - 1;
      atEnd.current = reached || (atEnd.current && top >= lastTop);
      lastTop = top;
    };
    box.addEventListener('scroll', note, { passive: true });
    return () => box.removeEventListener('scroll', note);
  }, []);
  useEffect(() => {
    atEnd.current = false;
  }, [count]);
  const total = virtualizer.getTotalSize();
  useLayoutEffect(() => {
    const box = scrollRef.current;
    if (box && atEnd.current && box.scrollTop + box.clientHeight < box.scrollHeight - 1)
      box.scrollTop = box.scrollHeight;
  }, [total]);

  const items = virtualizer.getVirtualItems();
  const first = items.length > 0 ? items[0].index : 0;
  const last = items.length > 0 ? items[items.length - 1].index : -1;
  let paddingTop = 0;
  let paddingBottom = 0;
  if (items.length > 0) {
    const view = scrollRef.current?.clientHeight ?? 0;
    const offset = Math.min(Math.max(virtualizer.scrollOffset ?? 0, 0), Math.max(total - view, 0));
    // Where in the real list the view's top falls.
    const shown = total > view ? (offset * (total * scale - view)) / (total - view) : 0;
    paddingTop = Math.max(0, offset + items[0].start * scale - shown);
    paddingBottom = Math.max(0, total - paddingTop - (items[items.length - 1].end - items[0].start) * scale);
  }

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
