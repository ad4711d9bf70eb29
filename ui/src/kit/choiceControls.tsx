import { mergeClassNames } from './mergeClassNames';

export interface Choice<T extends string> {
  value: T;
  label: string;
}

export interface SegmentedControlProps<T extends string> {
  value: T;
  onValueChange: (value: T) => void;
  items: readonly Choice<T>[];
  className?: string;
}

/** Choose-one row in a grey track. */
export function SegmentedControl<T extends string>({
  value,
  onValueChange,
  items,
  className,
}: SegmentedControlProps<T>) {
  return (
    <div
      role="group"
      className={mergeClassNames(
        'inline-flex items-center gap-1 rounded-xl bg-zinc-100 p-1 dark:bg-zinc-800/70',
        className,
      )}
    >
      {items.map((item) => (
        <button
          key={item.value}
          type="button"
          aria-pressed={item.value === value}
          onClick={() => onValueChange(item.value)}
          className={mergeClassNames(
            'rounded-lg px-3 py-1.5 text-xs font-medium transition-colors',
            item.value === value
              ? 'bg-white text-zinc-900 shadow-sm dark:bg-zinc-900 dark:text-zinc-100'
              : 'text-zinc-500 dark:text-zinc-400',
          )}
        >
          {item.label}
        </button>
      ))}
    </div>
  );
}

export interface PillToggleProps<T extends string> {
  value: T;
  onChange: (value: T) => void;
  options: readonly Choice<T>[];
  className?: string;
}

/** Choose-one row of pills. */
export function PillToggle<T extends string>({ value, onChange, options, className }: PillToggleProps<T>) {
  return (
    <div
      role="group"
      className={mergeClassNames(
        'inline-flex items-center gap-0.5 rounded-full border border-zinc-200 bg-white p-0.5 dark:border-zinc-800 dark:bg-zinc-900',
        className,
      )}
    >
      {options.map((option) => (
        <button
          key={option.value}
          type="button"
          aria-pressed={option.value === value}
          onClick={() => onChange(option.value)}
          className={mergeClassNames(
            'rounded-full px-3 py-1 text-xs font-medium transition-colors',
            option.value === value
              ? 'bg-zinc-900 text-white dark:bg-white dark:text-zinc-900'
              : 'text-zinc-500 dark:text-zinc-400',
          )}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}
