import { getNiceTickValues } from 'recharts';

/** A value axis: its tick values, lowest first, and the span it draws. */
export interface ValueAxis {
  ticks: number[];
  low: number;
  high: number;
}

const VALUE_TICK_COUNT = 5;

/**
 * The value axis over `values` as the chart library makes a number axis by default: from zero (or
 * the lowest value, when below it) to the highest value, with five "nice" ticks that may reach past
 * either end and widen the span to them.
 */
export function valueAxis(values: readonly number[]): ValueAxis {
  let low = 0;
  let high = -Infinity;
  for (const value of values) {
    low = Math.min(low, value);
    high = Math.max(high, value);
  }
  const ticks = getNiceTickValues([low, high], VALUE_TICK_COUNT, true, 'adaptive');
  return { ticks, low: Math.min(low, ticks[0]), high: Math.max(high, ticks[ticks.length - 1]) };
}

/** The height of `value` on `axis` drawn from `bottom` up to `top` px, interpolated as the library's scale does. */
export function valueHeight(axis: ValueAxis, bottom: number, top: number, value: number): number {
  const t = (value - axis.low) / (axis.high - axis.low);
  return bottom * (1 - t) + top * t;
}

/** Where each of `count` equal bands across `start`..`end` begins, and their size (a band scale without padding). */
export function bands(count: number, start: number, end: number): { starts: number[]; size: number } {
  const size = (end - start) / count;
  const first = start + (end - start - size * count) / 2;
  return { starts: Array.from({ length: count }, (_, i) => first + size * i), size };
}

/** An axis label that is drawn, centred at `at`. */
export interface ShownLabel {
  index: number;
  at: number;
}

/**
 * The labels drawn along an axis from `start` to `end` px, as the library's default ("preserveEnd")
 * leaves them: from the last label back, a label is drawn when it fits between the axis start and
 * `gap` px before the label drawn after it; the last one is moved in to end at the axis end.
 * `centres` are the labels' places, growing from `start` (an axis drawn upwards gives its heights
 * negated), and `sizeOf` measures label `i` along the axis, asked only when needed.
 */
export function shownLabels(
  centres: readonly number[],
  sizeOf: (index: number) => number,
  start: number,
  end: number,
  gap: number,
): ShownLabel[] {
  const shown: ShownLabel[] = [];
  let room = end;
  for (let i = centres.length - 1; i >= 0; i--) {
    let at = centres[i];
    let size: number | undefined;
    if (i === centres.length - 1) {
      size = sizeOf(i);
      const over = at + size / 2 - room;
      if (over > 0) at -= over;
    }
    if (at < start || at > room) continue;
    size ??= sizeOf(i);
    if (at - size / 2 - start >= 0 && at + size / 2 - room <= 0) {
      shown.push({ index: i, at });
      room = at - (size / 2 + gap);
    }
  }
  return shown.reverse();
}
