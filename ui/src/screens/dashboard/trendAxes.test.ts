import { describe, expect, it } from 'vitest';
import { shownLabels, valueAxis } from './trendAxes';

describe('valueAxis', () => {
  // Each row's ticks are the ones the chart library's own number axis draws for the same figures.
  it.each([
    ['figures above zero start at zero', [12000, 4000, 8000], [0, 3000, 6000, 9000, 12000]],
    ['a loss extends the axis below zero', [5000, 9000, -4000], [-4000, 0, 4000, 8000, 12000]],
    ['losses as deep as the revenue is high', [0, 1500, -1500], [-1500, -750, 0, 750, 1500]],
    ['nothing but zeros', [0, 0, 0], [0, 1, 2, 3, 4]],
    ['a large figure rounds up to a nice top', [1234567, 0, 0], [0, 350000, 700000, 1050000, 1400000]],
    ['figures all below zero leave zero out', [-500, -2000, -700], [-2000, -1600, -1200, -800, -400]],
    ['a top just under a nice step', [980, 20, 960], [0, 250, 500, 750, 1000]],
    ['small figures take decimal steps', [3, 1, 2], [0, 0.75, 1.5, 2.25, 3]],
  ])('%s', (_, values, ticks) => {
    const axis = valueAxis(values);
    expect(axis.ticks).toEqual(ticks);
    // The axis spans its ticks, which cover every figure.
    expect([axis.low, axis.high]).toEqual([ticks[0], ticks[ticks.length - 1]]);
    expect(Math.min(...values)).toBeGreaterThanOrEqual(axis.low);
    expect(Math.max(...values)).toBeLessThanOrEqual(axis.high);
  });
});

describe('shownLabels', () => {
  // An axis from 0 to 100 px, labels kept 5 px apart.
  it.each([
    [
      'every label that fits',
      [10, 50, 90],
      [10, 10, 10],
      [
        [0, 10],
        [1, 50],
        [2, 90],
      ],
    ],
    [
      'overlapping labels left out, the last one kept',
      [10, 30, 50, 70, 90],
      [20, 20, 20, 20, 20],
      [
        [0, 10],
        [2, 50],
        [4, 90],
      ],
    ],
    ['a gap narrower than 5 px leaves the earlier label out', [20, 44], [20, 20], [[1, 44]]],
    [
      'the last label moved in to end at the axis end',
      [20, 95],
      [20, 20],
      [
        [0, 20],
        [1, 90],
      ],
    ],
    ['a first label crossing the axis start left out', [4, 50], [20, 20], [[1, 50]]],
    ['a label wider than the axis left out', [50], [120], []],
    [
      'a wide label left out between narrow ones',
      [10, 35, 60, 85],
      [8, 34, 8, 30],
      [
        [0, 10],
        [2, 60],
        [3, 85],
      ],
    ],
  ])('%s', (_, centres, widths, shown) => {
    expect(shownLabels(centres, (i) => widths[i], 0, 100, 5)).toEqual(shown.map(([index, at]) => ({ index, at })));
  });
});
