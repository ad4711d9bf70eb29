import type { LucideIcon } from 'lucide-react';
import type { ReactNode } from 'react';
import { mergeClassNames } from './mergeClassNames';

export interface EmptyStateProps {
  icon?: LucideIcon;
  title: string;
  description?: string;
  action?: ReactNode;
  className?: string;
}

/** The box shown in place of an empty list. */
export function EmptyState({ icon: Icon, title, description, action, className }: EmptyStateProps) {
  return (
    <div
      className={mergeClassNames(
        'flex flex-col items-center justify-center gap-2 rounded-2xl border border-dashed border-zinc-300 px-6 py-14 text-center dark:border-zinc-700',
        className,
      )}
    >
      {Icon && <Icon className="h-8 w-8 text-zinc-300 dark:text-zinc-600" aria-hidden="true" />}
      <div className="text-sm font-medium text-zinc-700 dark:text-zinc-300">{title}</div>
      {description && <p className="max-w-xs text-xs text-zinc-400">{description}</p>}
      {action && <div className="mt-2">{action}</div>}
    </div>
  );
}
