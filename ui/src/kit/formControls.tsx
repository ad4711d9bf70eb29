import type { InputHTMLAttributes, ReactNode, SelectHTMLAttributes, TextareaHTMLAttributes } from 'react';
import { mergeClassNames } from './mergeClassNames';

const CONTROL =
  'w-full rounded-xl border border-zinc-300 bg-white px-3 text-sm text-zinc-900 placeholder:text-zinc-400 ' +
  'focus:border-zinc-500 focus:outline-none focus:ring-2 focus:ring-zinc-200 disabled:opacity-50 ' +
  'dark:border-zinc-700 dark:bg-zinc-950 dark:text-zinc-100 dark:placeholder:text-zinc-500 dark:focus:border-zinc-500 dark:focus:ring-zinc-800';

export interface FieldProps {
  label: string;
  hint?: string;
  children: ReactNode;
  className?: string;
}

/** A labelled control: caption, control, hint. */
export function Field({ label, hint, children, className }: FieldProps) {
  return (
    <label className={mergeClassNames('flex flex-col gap-1.5', className)}>
      <span className="text-xs font-medium tracking-wide text-zinc-500 dark:text-zinc-400">{label}</span>
      {children}
      {hint && <span className="text-[11px] text-zinc-400">{hint}</span>}
    </label>
  );
}

export function Input({ className, ...rest }: InputHTMLAttributes<HTMLInputElement>) {
  return <input className={mergeClassNames(CONTROL, 'h-9', className)} {...rest} />;
}

export function Textarea({ className, ...rest }: TextareaHTMLAttributes<HTMLTextAreaElement>) {
  return <textarea className={mergeClassNames(CONTROL, 'py-2', className)} {...rest} />;
}

/**
 * A drop-down list; the chevron comes from the global style rules. A choice wider than the box
 * ends in an ellipsis before the chevron instead of being cut.
 */
export function Select({ className, ...rest }: SelectHTMLAttributes<HTMLSelectElement>) {
  return <select className={mergeClassNames(CONTROL, 'h-9 truncate pr-8', className)} {...rest} />;
}
