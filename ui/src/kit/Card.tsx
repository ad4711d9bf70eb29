import type { HTMLAttributes } from 'react';
import { mergeClassNames } from './mergeClassNames';

type DivProps = HTMLAttributes<HTMLDivElement>;

export function Card({ className, ...rest }: DivProps) {
  return (
    <div
      className={mergeClassNames(
        'rounded-2xl border border-zinc-200 bg-white shadow-[0_1px_2px_rgba(0,0,0,0.04)] dark:border-zinc-800 dark:bg-zinc-900',
        className,
      )}
      {...rest}
    />
  );
}

export function CardHeader({ className, ...rest }: DivProps) {
  return <div className={mergeClassNames('flex flex-col gap-1.5 p-5', className)} {...rest} />;
}

export function CardTitle({ className, ...rest }: HTMLAttributes<HTMLHeadingElement>) {
  return (
    <h3
      className={mergeClassNames('text-sm font-semibold tracking-wide text-zinc-900 dark:text-zinc-100', className)}
      {...rest}
    />
  );
}

export function CardDescription({ className, ...rest }: HTMLAttributes<HTMLParagraphElement>) {
  return <p className={mergeClassNames('text-xs text-zinc-500 dark:text-zinc-400', className)} {...rest} />;
}

export function CardContent({ className, ...rest }: DivProps) {
  return <div className={mergeClassNames('p-5 pt-0', className)} {...rest} />;
}
