// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { Pie, PieChart } from 'recharts';
import { donutSliceAngles, ringSectorPath } from './donutGeometry';

afterEach(cleanup);

const WIDTH = 269;
const HEIGHT = 192;

/** The outlines the chart library draws for a donut of these values, in the breakdown's sizes. */
function libraryOutlines(values: number[]): string[] {
  const { container } = render(
    <PieChart width={WIDTH} height={HEIGHT}>
      <Pie
        data={values.map((value, i) => ({ name: `c${i}`, value }))}
        dataKey="value"
        nameKey="name"
        innerRadius={42}
        outerRadius={70}
        paddingAngle={2}
        stroke="none"
        isAnimationActive={false}
      />
    </PieChart>,
  );
  return [...container.querySelectorAll('path.recharts-sector')].map((path) => path.getAttribute('d') ?? '');
}

const normalised = (d: string) =>
  d
    .replace(/\s+/g, ' ')
    .replace(/ ?([MALZ,]) ?/g, '$1')
    .trim();

it.each([
  ['nineteen categories', Array.from({ length: 19 }, (_, i) => 1000 + ((i * 7919) % 90000))],
  ['one category (a whole ring, no gap)', [5000]],
  ['two categories', [1, 3]],
  ['a zero before the first amount', [0, 300, 700]],
  ['a zero between amounts', [300, 0, 700]],
  ['one slice far above half', [9000, 500, 500]],
])('lays out %s as the library does', (_, values) => {
  const ours = donutSliceAngles(values, 2).flatMap((slice) =>
    slice ? [normalised(ringSectorPath(WIDTH / 2, HEIGHT / 2, 42, 70, slice))] : [],
  );
  expect(ours).toEqual(libraryOutlines(values).map(normalised));
});

it('leaves out zeros and keeps every slice in its place', () => {
  expect(donutSliceAngles([0, 0, 5], 2)).toEqual([null, null, { start: 0, end: 360 }]);
  expect(donutSliceAngles([1, 0, 1], 2)).toEqual([{ start: 0, end: 178 }, null, { start: 180, end: 358 }]);
});

it('draws nothing when the amounts add up to nothing above zero', () => {
  expect(donutSliceAngles([], 2)).toEqual([]);
  expect(donutSliceAngles([0, 0], 2)).toEqual([]);
});

it('leaves two degrees after every slice and closes the circle', () => {
  const angles = donutSliceAngles([1, 1, 2], 2);
  expect(angles.map((a) => a?.start)).toEqual([0, 90.5, 181]);
  expect(angles[2]?.end).toBeCloseTo(358);
});
