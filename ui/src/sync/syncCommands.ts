// The core's cloud sync commands as the settings panel calls them. Tokens never come this way:
// the core keeps them in its session file.
import { call } from '../bridge';

/** The panel's first reading: stored configuration, effective connection, device identity. */
export interface SyncConfigReading {
  supabaseUrl: string;
  /** The project's public client key. */
  supabaseAnonKey: string;
  /** True when no address is stored and the built-in one is in use. */
  fromEnv: boolean;
  storedDeviceName: string;
  identityName: string;
  defaultDeviceOsLabel: string;
}

export interface SyncConfigInput {
  supabaseUrl: string;
  supabaseAnonKey: string;
  deviceName: string;
  /** Absent: whether sync is on stays as stored (saving only the device name). */
  enabled?: boolean;
}

/** `error` is the refusal when `ok` is false, a notice for the user when `ok` is true, else "". */
export interface SyncConfigResult {
  ok: boolean;
  error: string;
}

export interface AuthResult {
  error?: string;
  confirmationRequired?: boolean;
  /** Said after a success, e.g. that another account's changes are read again from the start. */
  notice?: string;
}

const platform = () => (typeof navigator === 'undefined' ? '' : navigator.userAgent);

export const readSyncConfig = () => call<SyncConfigReading>('sync.readConfig', { platform: platform() });

export const saveSyncConfig = (input: SyncConfigInput) => call<SyncConfigResult>('sync.saveConfig', { ...input });

export const signInWithEmail = (email: string, password: string) =>
  call<AuthResult>('sync.signIn', { email, password });

export const signUpWithEmail = (email: string, password: string, displayName: string) =>
  call<AuthResult>('sync.signUp', { email, password, displayName });

export const startSync = () => call<unknown>('sync.start');

export const logoutSync = () => call<unknown>('sync.logout');
