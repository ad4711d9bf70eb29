import { ArrowDownRight, ArrowUpRight } from 'lucide-react';
import { BreakableFigure } from './BreakableFigure';
import { Card } from './Card';
import { mergeClassNames } from './mergeClassNames';
import { TONE_VALUE_CLASSES, type Tone } from './tokens';

/** A change in percent: its sign picks the arrow and colour, `text` is shown as given. */
export interface StatChange {
  pct: number;
  text: string;
}

export interface StatCardProps {
  label: string;
  /** Already formatted. */
  value: string;
  sub?: string;
  /** Change against the previous month, as computed by the core and formatted by the caller. */
  change?: StatChange | null;
  tone?: Tone;
  valueClassName?: string;
  className?: string;
}

function Change({ change: { pct: diffPct, text } }: { change: StatChange }) {
  const Arrow = diffPct > 0 ? ArrowUpRight : diffPct < 0 ? ArrowDownRight : null;
  const colour =
    diffPct > 0
      ? 'text-emerald-600 dark:text-emerald-400'
      : diffPct < 0
        ? 'text-red-500 dark:text-red-400'
        : 'text-zinc-400';
  return (
    <span className={mergeClassNames('flex shrink-0 items-center gap-0.5 text-xs font-medium tabular-nums', colour)}>
      {Arrow && <Arrow className="h-3.5 w-3.5" aria-hidden="true" />}
      {text}
    </span>
  );
}

/** A key figure with its tone and an optional change against the previous month. */
export function StatCard({ label, value, sub, change, tone = 'default', valueClassName, className }: StatCardProps) {
  return (
    <Card className={mergeClassNames('p-5 transition-shadow hover:shadow-md', className)}>
      <div className="text-[11px] font-semibold uppercase tracking-widest text-zinc-400">{label}</div>
      {/* A value too long to share the row pushes the change under it; a value wider than the card wraps at its separators. */}
      <div className="mt-2 flex flex-wrap items-center justify-between gap-x-3">
        <span
          className={mergeClassNames(
            'min-w-0 break-words text-[26px] font-semibold tabular-nums',
            TONE_VALUE_CLASSES[tone],
            valueClassName,
          )}
        >
          <BreakableFigure value={value} />
        </span>
        {change && <Change change={change} />}
      </div>
      {sub && <div className="mt-1 text-[11px] text-zinc-400">{sub}</div>}
    </Card>
  );
}
