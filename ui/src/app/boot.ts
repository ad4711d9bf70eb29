import { call } from '../bridge';
import { useAppStore, type AppSettings } from './appStore';
import { useBootState } from './bootState';
import { pullMirror, refreshStatus, useDataStore } from './dataStore';

const LOAD_FAILED = 'データの読み込みに失敗しました';

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Reads the settings from the data into the application store, which applies their theme. */
export async function loadSettings(): Promise<void> {
  useAppStore.getState().loadedSettings(await call<AppSettings>('repository.getSettings'));
}

/**
 * Reads the settings and applies their theme, then loads the data as far as the first screen waits
 * on it; records what failed.
 */
async function loadSettingsAndData(): Promise<void> {
  const boot = useBootState.getState();
  boot.setFailure(null);
  let settingsFailure: string | null = null;
  try {
    await loadSettings();
  } catch (error) {
    console.error('settings load failed', error);
    settingsFailure = messageOf(error);
  }
  await refreshStatus();
  const data = useDataStore.getState();
  if (settingsFailure !== null) boot.setFailure(settingsFailure);
  else if (!data.loaded) boot.setFailure(data.error ?? LOAD_FAILED);
}

// The mirror of the data store, which the first screen does not show, is asked for once that
// screen is in place (drawn in the microtasks after the state it shows), behind the screen's own
// requests.
function pullMirrorAfterFirstScreen(): void {
  setTimeout(() => void pullMirror(), 0);
}

/** The start-up of the page: settings and the data's status, then its mirror, the backup check and the sync. */
export async function bootApplication(): Promise<void> {
  await loadSettingsAndData();
  useBootState.getState().setBooted();
  pullMirrorAfterFirstScreen();
  // Started once per run and not awaited: each reports its own failures.
  void call('backup.runScheduledBackup').catch((error) => console.error('scheduled backup failed', error));
  // The user-agent text names this device's platform for its default device name.
  void call('sync.boot', { platform: navigator.userAgent }).catch((error) => console.error('sync boot failed', error));
}

/** After a failed start: forget the failed database opening and load again. */
export async function retryBoot(): Promise<void> {
  try {
    await call('database.resetDbConnection');
  } catch (error) {
    console.error('database reset failed', error);
  }
  await loadSettingsAndData();
  pullMirrorAfterFirstScreen();
}
