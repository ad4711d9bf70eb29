/** Red text on the ghost button: the look of the screens' delete icon buttons. */
export const DANGER_GHOST =
  'text-red-500 hover:bg-red-50 hover:text-red-600 dark:text-red-400 dark:hover:bg-red-950 dark:hover:text-red-400';
