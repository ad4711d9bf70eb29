// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { Rectangle } from 'recharts';
import { roundedBarPath } from './barShape';

afterEach(cleanup);

/** The outline the chart library's own rectangle draws for a bar with its two outer corners rounded. */
function libraryOutline(x: number, y: number, width: number, height: number): string | null {
  const { container } = render(
    <svg>
      <Rectangle x={x} y={y} width={width} height={height} radius={[3, 3, 0, 0]} />
    </svg>,
  );
  return container.querySelector('path')?.getAttribute('d') ?? null;
}

const normalised = (d: string | null) => d?.replace(/\s+/g, ' ').replace(/ ?([MALZ,]) ?/g, '$1');

it.each([
  ['a profit bar', 100.5, 40.25, 18, 120.75],
  ['a loss below the axis', 12, 200, 18, -35.5],
  ['a bar lower than its corners', 40, 198, 28, 4],
  ['a bar narrower than its corners', 40, 100, 4, 60],
  ['coordinates with long fractions', 10.123456, 20.987654, 17.333333, 50.0000004],
])('draws %s as the library does', (_, x, y, width, height) => {
  expect(normalised(roundedBarPath(x, y, width, height, 3))).toBe(normalised(libraryOutline(x, y, width, height)));
});

it.each([
  ['no height', 10, 10, 18, 0],
  ['no width', 10, 10, 0, 40],
])('draws nothing for a bar with %s', (_, x, y, width, height) => {
  expect(roundedBarPath(x, y, width, height, 3)).toBe('');
  expect(libraryOutline(x, y, width, height)).toBeNull();
});
