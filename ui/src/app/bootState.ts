import { create } from 'zustand';

/**
 * The root's own start-up state: `booted`, set once the boot sequence has run its first full
 * refresh, and `failure`, the message of a failed settings read or first data load, shown on
 * the splash screen with a way to try again (never the setup wizard, so that finishing it
 * cannot overwrite settings that exist but could not be read).
 */
export interface BootState {
  booted: boolean;
  failure: string | null;
  setBooted: () => void;
  setFailure: (failure: string | null) => void;
}

export const useBootState = create<BootState>()((set) => ({
  booted: false,
  failure: null,
  setBooted: () => set({ booted: true }),
  setFailure: (failure) => set({ failure }),
}));
