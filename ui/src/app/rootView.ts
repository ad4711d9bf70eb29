import type { AppSettings } from './appStore';

export type RootView = 'splash' | 'setup' | 'page';

/** The splash until booted and loaded, then the setup until it is complete, then the pages. */
export function chooseRootView(booted: boolean, loaded: boolean, settings: AppSettings | null): RootView {
  if (!booted || !loaded) return 'splash';
  if (settings?.setupComplete !== true) return 'setup';
  return 'page';
}
