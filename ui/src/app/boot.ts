import { call } from '../bridge';
import { useAppStore, type AppSettings } from './appStore';
import { useBootState } from './bootState';
import { pullMirror, refreshStatus, useDataStore } from './dataStore';
import { coreQueriesSettled } from './useCoreQuery';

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

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

// What the first screen does not show (the data store's mirror, the backup check, the sync) is
// asked for behind that screen: the core answers one command at a time, and the mirror's answer
// would hold the page while the screen's figures are drawn. The state the screen shows is drawn in
// the microtasks after it is set, with the effects that send the screen's core queries, so one
// task later those are under way. Once they are answered (or failed), the rest follows a task
// later, behind the drawing their answers queued. A screen that asks the core nothing has it
// follow at once. No frame is awaited: a minimised window draws none.
async function firstScreenAnswered(): Promise<void> {
  await nextTask();
  await coreQueriesSettled();
  await nextTask();
}

/** The start-up of the page: settings and the data's status, then its mirror, the backup check and the sync. */
export async function bootApplication(): Promise<void> {
  await loadSettingsAndData();
  useBootState.getState().setBooted();
  await firstScreenAnswered();
  void pullMirror();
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
  await firstScreenAnswered();
  void pullMirror();
}
