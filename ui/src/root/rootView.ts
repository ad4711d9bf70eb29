import type { AppSettings } from '../app/appStore';

export type RootView = 'splash' | 'setup' | 'page';

/**
 * The splash until booted and loaded (and while a start-up failure is shown), then the setup
 * until it is complete, then the pages.
 */
export function chooseRootView(
  booted: boolean,
  loaded: boolean,
  settings: AppSettings | null,
  failure: string | null = null,
): RootView {
  if (!booted || !loaded || failure !== null) return 'splash';
  if (settings?.setupComplete !== true) return 'setup';
  return 'page';
}
