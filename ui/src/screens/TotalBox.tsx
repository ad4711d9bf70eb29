import { formatYen } from '../app/format';
import { mergeClassNames } from '../kit';

/** A total above a list: an upper-case grey label and the amount in large tabular digits. */
export function TotalBox({ label, value, valueClassName }: { label: string; value: number; valueClassName?: string }) {
  return (
    <div className="min-w-0 rounded-2xl border border-zinc-200 bg-white p-4 dark:border-zinc-800 dark:bg-zinc-900">
      <div
        className="truncate text-[11px] font-semibold uppercase tracking-widest text-zinc-500 dark:text-zinc-400"
        title={label}
      >
        {label}
      </div>
      <div className={mergeClassNames('mt-1 truncate text-2xl font-semibold tabular-nums', valueClassName)}>
        {formatYen(value)}
      </div>
    </div>
  );
}
