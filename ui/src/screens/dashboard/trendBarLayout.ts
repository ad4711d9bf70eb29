/** A bar's box in the chart's pixels; a negative height grows downwards from the axis. */
export interface BarBox {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Where one series' bars sit in a category's band: from the band's start, and how wide. */
export interface BarSlot {
  offset: number;
  size: number;
}

const CATEGORY_GAP_PCT = 10;

/**
 * The places of `count` grouped bars in a band of `bandSize` px, laid out as the chart library lays
 * out bars without a fixed size: a tenth of the band left free on each side, `gap` px between bars
 * (none when they would not fit), the width rounded to whole pixels above 1 px and held to `maxSize`,
 * the group centred in what the full width would have taken.
 */
export function groupedBarSlots(bandSize: number, count: number, gap: number, maxSize: number): BarSlot[] {
  const categoryGap = Math.min((bandSize * CATEGORY_GAP_PCT) / 100, bandSize);
  let barGap = Math.min(gap, bandSize);
  if (bandSize - 2 * categoryGap - (count - 1) * barGap <= 0) barGap = 0;
  let fullSize = (bandSize - 2 * categoryGap - (count - 1) * barGap) / count;
  if (fullSize > 1) fullSize = Math.round(fullSize);
  const size = Math.min(fullSize, maxSize);
  return Array.from({ length: count }, (_, i) => ({
    offset: categoryGap + (count * (fullSize - size)) / 2 + (size + barGap) * i,
    size,
  }));
}

/**
 * The value bars grow from: zero when the value axis spans it, otherwise the axis end nearest to it.
 */
export function barBaseValue(domain: readonly number[]): number {
  const low = Math.min(domain[0], domain[1]);
  const high = Math.max(domain[0], domain[1]);
  if (low <= 0 && high >= 0) return 0;
  return high < 0 ? high : low;
}

/**
 * The box of one bar: `bandStart` where its category's band begins, `slot` its place in the band,
 * `valueY` and `baseY` the value's and the base value's heights on the value axis. Null for a bar
 * with nothing to draw (no width or no height).
 */
export function barBox(bandStart: number, slot: BarSlot, valueY: number, baseY: number): BarBox | null {
  const height = baseY - valueY;
  if (slot.size === 0 || !height) return null;
  return { x: bandStart + slot.offset, y: valueY, width: slot.size, height };
}
