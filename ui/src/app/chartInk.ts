import { useAppStore } from './appStore';

/** The charts' near-black ink; in the dark theme it turns light so it stays visible. */
const INK = { light: '#18181b', dark: '#f4f4f5' } as const;

export function useChartInk(): string {
  return INK[useAppStore((state) => state.resolvedTheme)];
}
