import { isBrowser } from '../bridge';
import { useAppStore } from '../app/appStore';
import { useBootState } from '../app/bootState';
import { useDataStore } from '../app/dataStore';

// The data store's version when the first load had finished; a later version means data came in
// (a write, an import, a restore, a sync).
let versionAtBoot: number | null = null;

/** Whether closing the page would lose what the user set up or entered in this session. */
export function sessionHoldsData(): boolean {
  if (useAppStore.getState().settings?.setupComplete) return true;
  return versionAtBoot !== null && useDataStore.getState().version > versionAtBoot;
}

/**
 * Browser mode keeps the data only as long as the page: leaving or reloading a page whose session
 * holds data asks first. The desktop keeps its data on disk and never asks.
 */
export function guardPageLeave(): void {
  if (!isBrowser()) return;
  const noteBoot = (booted: boolean) => {
    if (booted && versionAtBoot === null) versionAtBoot = useDataStore.getState().version;
  };
  noteBoot(useBootState.getState().booted);
  useBootState.subscribe((state) => noteBoot(state.booted));
  window.addEventListener('beforeunload', (event) => {
    if (!sessionHoldsData()) return;
    event.preventDefault();
    // Older browsers ask only when a return value is set.
    event.returnValue = '';
  });
}
