import { mergeClassNames } from './mergeClassNames';

export type ButtonVariant = 'default' | 'outline' | 'ghost' | 'dangerGhost';
export type ButtonSize = 'default' | 'sm' | 'icon';
export type BadgeVariant = 'default' | 'success' | 'danger' | 'warning' | 'neutral';

const BUTTON_BASE =
  'inline-flex select-none items-center justify-center gap-2 whitespace-nowrap rounded-xl font-medium ' +
  'transition-colors duration-150 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-zinc-400 ' +
  'disabled:pointer-events-none disabled:opacity-45 [&_svg]:h-4 [&_svg]:w-4 [&_svg]:shrink-0';

const BUTTON_VARIANTS: Record<ButtonVariant, string> = {
  default: 'bg-zinc-900 text-white shadow-sm hover:bg-zinc-700 dark:bg-white dark:text-zinc-900 dark:hover:bg-zinc-200',
  outline:
    'border border-zinc-300 bg-transparent text-zinc-800 hover:bg-zinc-100 ' +
    'dark:border-zinc-700 dark:text-zinc-200 dark:hover:bg-zinc-800',
  ghost:
    'text-zinc-600 hover:bg-zinc-100 hover:text-zinc-900 dark:text-zinc-400 dark:hover:bg-zinc-800 dark:hover:text-zinc-100',
  // The ghost look of a destructive action (the red remove and delete icon buttons). Its own dark
  // colours, so that the ghost's dark text cannot turn it grey.
  dangerGhost:
    'text-red-500 hover:bg-red-50 hover:text-red-600 dark:text-red-400 dark:hover:bg-red-950 dark:hover:text-red-400',
};

const BUTTON_SIZES: Record<ButtonSize, string> = {
  default: 'h-9 px-4 text-sm',
  sm: 'h-8 rounded-lg px-3 text-xs',
  icon: 'h-9 w-9',
};

/** Classes of a button of the given look; extra classes come last and win. */
export function buttonVariants(
  options: { variant?: ButtonVariant; size?: ButtonSize; className?: string } = {},
): string {
  const { variant = 'default', size = 'default', className } = options;
  return mergeClassNames(BUTTON_BASE, BUTTON_VARIANTS[variant], BUTTON_SIZES[size], className);
}

// A badge is one word: it never wraps, whatever the room its cell leaves it.
const BADGE_BASE =
  'inline-flex shrink-0 items-center whitespace-nowrap rounded-full px-2 py-0.5 text-[11px] font-medium tracking-wide';

const BADGE_VARIANTS: Record<BadgeVariant, string> = {
  default: 'bg-zinc-100 text-zinc-700 dark:bg-zinc-800 dark:text-zinc-300',
  success: 'bg-emerald-50 text-emerald-700 dark:bg-emerald-950 dark:text-emerald-400',
  danger: 'bg-red-50 text-red-700 dark:bg-red-950 dark:text-red-400',
  warning: 'bg-orange-50 text-orange-700 dark:bg-orange-950 dark:text-orange-400',
  neutral: 'bg-zinc-100 text-zinc-500 dark:bg-zinc-800 dark:text-zinc-400',
};

/** Classes of a badge of the given look; extra classes come last and win. */
export function badgeVariants(options: { variant?: BadgeVariant; className?: string } = {}): string {
  const { variant = 'default', className } = options;
  return mergeClassNames(BADGE_BASE, BADGE_VARIANTS[variant], className);
}
