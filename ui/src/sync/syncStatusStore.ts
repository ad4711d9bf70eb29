import { create } from 'zustand';
import { on } from '../bridge';

export type SyncPhase = 'unconfigured' | 'disabled' | 'auth_required' | 'connecting' | 'online' | 'offline' | 'error';

/** Label of each phase, in this order. */
export const SYNC_PHASE_LABELS: Readonly<Record<SyncPhase, string>> = {
  unconfigured: '未接続',
  disabled: '同期オフ',
  auth_required: 'ログインが必要です',
  connecting: '接続中…',
  online: '最新の状態に同期済み',
  offline: 'オフライン（復帰時に自動同期）',
  error: '同期エラー',
};

/** What the status displays show of the cloud sync. */
export interface SyncStatus {
  phase: SyncPhase;
  email: string;
  pendingCount: number;
  /** ISO 8601 UTC with milliseconds, or empty. */
  lastSyncAt: string;
  lastError: string;
  deviceName: string;
}

export interface SyncStatusState extends SyncStatus {
  setPhase: (phase: SyncPhase) => void;
  setEmail: (email: string) => void;
  setPendingCount: (count: number) => void;
  setLastSyncAt: (at: string) => void;
  setLastError: (message: string) => void;
  setDeviceName: (name: string) => void;
  /** Takes a status record as the core reports it; fields not given keep their values. */
  applyStatus: (status: Partial<SyncStatus>) => void;
}

export const useSyncStatusStore = create<SyncStatusState>()((set) => ({
  phase: 'unconfigured',
  email: '',
  pendingCount: 0,
  lastSyncAt: '',
  lastError: '',
  deviceName: '',
  setPhase: (phase) => set({ phase }),
  setEmail: (email) => set({ email }),
  setPendingCount: (pendingCount) => set({ pendingCount }),
  setLastSyncAt: (lastSyncAt) => set({ lastSyncAt }),
  setLastError: (lastError) => set({ lastError }),
  setDeviceName: (deviceName) => set({ deviceName }),
  applyStatus: (status) => set(status),
}));

/** Keeps the store in step with the status the core announces. */
export function followSyncStatus(): () => void {
  return on('sync.status', (status) => useSyncStatusStore.getState().applyStatus(status as Partial<SyncStatus>));
}
