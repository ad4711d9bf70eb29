import { call, isBrowser } from '../bridge';
import { bytesFromBase64 } from '../bridge/base64';
import { setReplyTimeout } from '../bridge/client';
import { noteMockOpenPath } from '../app/fileChooser';
import { useAppStore, type PageKey } from '../app/appStore';

/** What the test hook reports of the application store. */
export interface AppStateSnapshot {
  page: PageKey;
  pendingGatePage: PageKey | null;
  unlockedPages: PageKey[];
}

/**
 * The browser-mode test hook. The session's files live in the core, so its operations answer
 * promises; `getMemoryFs` resolves to a copy of the file map taken at the time of the call.
 */
export interface VelmoraTestHook {
  setMockOpenPath?: (path: string | null) => Promise<void>;
  setMockFile?: (path: string, text: string) => Promise<void>;
  getMemoryFs?: () => Promise<Map<string, Uint8Array>>;
  getAppState?: () => AppStateSnapshot;
  /** How long a request waits while the core says nothing, instead of the page's own limit. */
  setReplyTimeout?: (ms: number) => void;
  /** A pause before each progress event of the session's long work (0: none). */
  setProgressPause?: (ms: number) => Promise<void>;
}

declare global {
  interface Window {
    __VELMORA_TEST__?: VelmoraTestHook;
  }
}

function hook(): VelmoraTestHook {
  return (window.__VELMORA_TEST__ ??= {});
}

/** Installs the file operations of the hook at page start (browser mode only). */
export function installTestHook(): void {
  if (!isBrowser()) return;
  const target = hook();
  target.setMockOpenPath = async (path) => {
    await call('test.setMockOpenPath', { path });
    noteMockOpenPath(path);
  };
  target.setMockFile = (path, text) => call('test.setMockFile', { path, text });
  target.setReplyTimeout = setReplyTimeout;
  target.setProgressPause = (ms) => call('test.setProgressPause', { ms });
  target.getMemoryFs = async () => {
    const files = await call<Record<string, string>>('test.getMemoryFs');
    return new Map(Object.entries(files).map(([path, base64]) => [path, bytesFromBase64(base64)]));
  };
}

/** Adds `getAppState` once the root is mounted, keeping the other members (browser mode only). */
export function installAppStateHook(): void {
  if (!isBrowser()) return;
  hook().getAppState = () => {
    const { page, pendingGatePage, unlockedPages } = useAppStore.getState();
    return { page, pendingGatePage, unlockedPages: [...unlockedPages] };
  };
}
