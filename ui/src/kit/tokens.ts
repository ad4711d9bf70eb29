/** Colour tone of a key figure. */
export type Tone = 'default' | 'emerald' | 'red' | 'orange';

/** Value colour of each tone, light and dark theme. */
export const TONE_VALUE_CLASSES: Record<Tone, string> = {
  default: 'text-zinc-900 dark:text-zinc-100',
  emerald: 'text-emerald-600 dark:text-emerald-400',
  red: 'text-red-600 dark:text-red-400',
  orange: 'text-orange-600 dark:text-orange-400',
};
