// The breakdown donut's geometry, laid out as the chart library lays out a pie going round from
// three o'clock against the clock: the same angles and outlines, so the plain drawing looks the same.

export interface SliceAngles {
  start: number;
  end: number;
}

/** A figure as the library rounds it: four decimals at most, no "-0". */
const fixed = (value: number) => {
  const rounded = Math.round(value * 1e4) / 1e4;
  return rounded === 0 ? 0 : rounded;
};

/**
 * Each value's start and end angle (degrees) round a full circle, `padding` degrees before every
 * slice that is not zero (no padding when at most one is), or null for a zero, which is not drawn.
 * Empty when the values add up to nothing above zero, as nothing is then drawn. The arithmetic
 * follows the library's step for step (each slice's sweep rounded, then added on from the end of
 * the one before), so the outlines match to the last digit.
 */
export function donutSliceAngles(values: readonly number[], padding: number): (SliceAngles | null)[] {
  const sum = values.reduce((total, value) => total + value, 0);
  if (!(sum > 0)) return [];
  const notZero = values.filter((value) => value !== 0).length;
  const gap = notZero <= 1 ? 0 : padding;
  const sweep = 360 - notZero * gap;
  const firstNotZero = values.findIndex((value) => value !== 0);
  let laidEnd = 0;
  let drawnEnd = 0;
  return values.map((value, i) => {
    // Zeros before the first slice take no room, so that slice starts without a gap.
    const gapBefore = i > 0 && value !== 0 && i !== firstNotZero ? gap : 0;
    const laidStart = i === 0 ? 0 : laidEnd + gapBefore;
    laidEnd = laidStart + (value / sum) * sweep;
    const start = drawnEnd + gapBefore;
    const end = drawnEnd + fixed(laidEnd - laidStart) + gapBefore;
    drawnEnd = end;
    return start === end ? null : { start, end };
  });
}

const RADIAN = Math.PI / 180;

/** A point at `radius` from the centre, the angle counted against the clock from three o'clock. */
export function polarPoint(cx: number, cy: number, radius: number, angle: number): { x: number; y: number } {
  return { x: cx + Math.cos(-RADIAN * angle) * radius, y: cy + Math.sin(-RADIAN * angle) * radius };
}

/** The outline of a ring sector between two radii; a whole ring stops just short of closing. */
export function ringSectorPath(
  cx: number,
  cy: number,
  inner: number,
  outer: number,
  { start, end }: SliceAngles,
): string {
  const angle = Math.sign(end - start) * Math.min(Math.abs(end - start), 359.999);
  const stop = start + angle;
  const large = Math.abs(angle) > 180 ? 1 : 0;
  const outerFrom = polarPoint(cx, cy, outer, start);
  const outerTo = polarPoint(cx, cy, outer, stop);
  const innerFrom = polarPoint(cx, cy, inner, start);
  const innerTo = polarPoint(cx, cy, inner, stop);
  return (
    `M ${fixed(outerFrom.x)},${fixed(outerFrom.y)} A ${fixed(outer)},${fixed(outer)},0,${large},${start > stop ? 1 : 0},${fixed(outerTo.x)},${fixed(outerTo.y)}` +
    ` L ${fixed(innerTo.x)},${fixed(innerTo.y)} A ${fixed(inner)},${fixed(inner)},0,${large},${start <= stop ? 1 : 0},${fixed(innerFrom.x)},${fixed(innerFrom.y)} Z`
  );
}
