import { beforeEach, expect, it } from 'vitest';
import { useSyncStatusStore, type SyncStatus } from './syncStatusStore';

const initial = useSyncStatusStore.getInitialState();
const status = (): SyncStatus => {
  const { phase, email, pendingCount, lastSyncAt, lastError, deviceName } = useSyncStatusStore.getState();
  return { phase, email, pendingCount, lastSyncAt, lastError, deviceName };
};

beforeEach(() => {
  useSyncStatusStore.setState(initial, true);
});

it('starts unconfigured with nothing waiting and empty fields', () => {
  expect(status()).toEqual({
    phase: 'unconfigured',
    email: '',
    pendingCount: 0,
    lastSyncAt: '',
    lastError: '',
    deviceName: '',
  });
});

it('changes only the field of each setter, so a reader of the phase is not woken by the count', () => {
  const phases: string[] = [];
  const unsubscribe = useSyncStatusStore.subscribe((state, previous) => {
    if (state.phase !== previous.phase) phases.push(state.phase);
  });
  useSyncStatusStore.getState().setPendingCount(3);
  useSyncStatusStore.getState().setPhase('online');
  unsubscribe();
  expect(phases).toEqual(['online']);
  expect(status()).toEqual({
    phase: 'online',
    email: '',
    pendingCount: 3,
    lastSyncAt: '',
    lastError: '',
    deviceName: '',
  });
});

it('takes a status record from the core, keeping fields it does not carry', () => {
  useSyncStatusStore.getState().setDeviceName('MacBook');
  useSyncStatusStore.getState().applyStatus({ phase: 'offline', lastError: 'timeout', pendingCount: 2 });
  expect(status()).toEqual({
    phase: 'offline',
    email: '',
    pendingCount: 2,
    lastSyncAt: '',
    lastError: 'timeout',
    deviceName: 'MacBook',
  });
});
