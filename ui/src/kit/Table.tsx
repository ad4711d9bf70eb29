import type { HTMLAttributes, TdHTMLAttributes, ThHTMLAttributes } from 'react';
import { mergeClassNames } from './mergeClassNames';

export function Table({ className, ...rest }: HTMLAttributes<HTMLTableElement>) {
  return (
    <div className="w-full overflow-x-auto">
      <table className={mergeClassNames('w-full text-sm tabular-nums', className)} {...rest} />
    </div>
  );
}

export function TableHeader({ className, ...rest }: HTMLAttributes<HTMLTableSectionElement>) {
  return (
    <thead
      className={mergeClassNames(
        '[&_tr]:border-zinc-200 dark:[&_tr]:border-zinc-800 [&_tr:hover]:bg-transparent dark:[&_tr:hover]:bg-transparent',
        className,
      )}
      {...rest}
    />
  );
}

export function TableBody({ className, ...rest }: HTMLAttributes<HTMLTableSectionElement>) {
  return <tbody className={mergeClassNames('[&_tr:last-child]:border-0', className)} {...rest} />;
}

export function TableRow({ className, ...rest }: HTMLAttributes<HTMLTableRowElement>) {
  return (
    <tr
      className={mergeClassNames(
        'border-b border-zinc-100 transition-colors hover:bg-zinc-50 dark:border-zinc-800/70 dark:hover:bg-zinc-800/40',
        className,
      )}
      {...rest}
    />
  );
}

// Cells are a little tighter on narrower windows, where a table's columns need all the room.
export function TableHead({ className, ...rest }: ThHTMLAttributes<HTMLTableCellElement>) {
  return (
    <th
      className={mergeClassNames(
        'h-10 whitespace-nowrap px-2 text-left align-middle text-[11px] font-semibold uppercase tracking-wider text-zinc-500 xl:px-3 dark:text-zinc-400',
        className,
      )}
      {...rest}
    />
  );
}

export interface TableCellProps extends TdHTMLAttributes<HTMLTableCellElement> {
  /**
   * A figure (an amount or a count): right-aligned tabular digits kept on one line, so that a sign
   * or a unit never ends up alone on a line of its own.
   */
  numeric?: boolean;
}

export function TableCell({ numeric = false, className, ...rest }: TableCellProps) {
  return (
    <td
      className={mergeClassNames(
        'px-2 py-2.5 align-middle text-zinc-700 xl:px-3 dark:text-zinc-300',
        numeric && 'whitespace-nowrap text-right tabular-nums',
        className,
      )}
      {...rest}
    />
  );
}
