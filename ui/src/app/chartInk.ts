import { useAppStore } from './appStore';

/** The charts' near-black ink; in the dark theme it turns light so it stays visible. */
const INK = { light: '#18181b', dark: '#f4f4f5' } as const;

export function useChartInk(): string {
  return INK[useAppStore((state) => state.resolvedTheme)];
}

/** The charts' tooltip box and axis tick text. */
export const CHART_TOOLTIP_BOX = {
  borderRadius: 12,
  border: '1px solid #e4e4e7',
  fontSize: 12,
  backgroundColor: 'var(--chart-tooltip-bg)',
};
export const CHART_AXIS_TICK = { fontSize: 10, fill: '#999' };
