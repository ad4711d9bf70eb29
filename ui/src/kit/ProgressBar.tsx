import { mergeClassNames } from './mergeClassNames';

export interface ProgressBarProps {
  /** Percent; drawn clamped to 0 to 100. */
  value: number;
  color?: 'orange' | 'emerald';
  /** The bar's accessible name: what it measures. */
  label?: string;
  className?: string;
}

export function ProgressBar({ value, color = 'emerald', label, className }: ProgressBarProps) {
  const width = Number.isFinite(value) ? Math.min(100, Math.max(0, value)) : 0;
  return (
    <div
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={width}
      className={mergeClassNames('h-2 w-full overflow-hidden rounded-full bg-zinc-100 dark:bg-zinc-800', className)}
    >
      <div
        className={mergeClassNames(
          'h-full rounded-full transition-[width] duration-500',
          color === 'orange' ? 'bg-orange-500' : 'bg-emerald-500',
        )}
        style={{ width: `${width}%` }}
      />
    </div>
  );
}
