import type { HTMLAttributes } from 'react';
import { badgeVariants, type BadgeVariant } from './variants';

export interface BadgeProps extends HTMLAttributes<HTMLSpanElement> {
  variant?: BadgeVariant;
}

export function Badge({ variant, className, ...rest }: BadgeProps) {
  return <span className={badgeVariants({ variant, className })} {...rest} />;
}
