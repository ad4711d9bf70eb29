/** A coordinate as the chart library writes it in a path: four decimals at most, no "-0". */
function coordinate(value: number): number {
  const rounded = Math.round(value * 1e4) / 1e4;
  return rounded === 0 ? 0 : rounded;
}

/**
 * The outline of a bar whose two corners at the value's end are rounded by `radius`, the radius cut
 * to half the bar's width or height. A negative height (a loss) grows downwards from the axis and
 * rounds its lower corners. Empty when the bar has no width or no height.
 */
export function roundedBarPath(x: number, y: number, width: number, height: number, radius: number): string {
  const r = Math.min(radius, Math.abs(coordinate(width)) / 2, Math.abs(coordinate(height)) / 2);
  if (!(r > 0)) return '';
  const ySign = height >= 0 ? 1 : -1;
  const xSign = width >= 0 ? 1 : -1;
  const sweep = height >= 0 === width >= 0 ? 1 : 0;
  const p = coordinate;
  return (
    `M${p(x)},${p(y + ySign * r)}` +
    ` A ${p(r)},${p(r)},0,0,${sweep},${p(x + xSign * r)},${p(y)}` +
    ` L ${p(x + width - xSign * r)},${p(y)}` +
    ` A ${p(r)},${p(r)},0,0,${sweep},${p(x + width)},${p(y + ySign * r)}` +
    ` L ${p(x + width)},${p(y + height)}` +
    ` L ${p(x)},${p(y + height)}Z`
  );
}
