import { create } from 'zustand';

/**
 * What the root waits for before it leaves the splash screen: `booted`, its own flag, set when
 * the boot sequence has run its first full refresh, and `loaded`, true once a full data load
 * has succeeded. The boot sequence (settings, first refresh, scheduled backup, sync boot) runs
 * over the bridge to the core and sets them; nothing else does.
 */
export interface BootState {
  booted: boolean;
  loaded: boolean;
  setBooted: () => void;
  setLoaded: () => void;
}

export const useBootState = create<BootState>()((set) => ({
  booted: false,
  loaded: false,
  setBooted: () => set({ booted: true }),
  setLoaded: () => set({ loaded: true }),
}));
