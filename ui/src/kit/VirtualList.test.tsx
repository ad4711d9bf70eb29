// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { MAX_SCROLL_HEIGHT, VirtualList } from './VirtualList';

const ROW_HEIGHT = 40;
const VIEW_HEIGHT = 400;

beforeEach(() => {
  // jsdom lays nothing out: the view and every row get fixed heights.
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(VIEW_HEIGHT);
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(800);
  vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(ROW_HEIGHT);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function renderList(count: number) {
  render(
    <VirtualList
      className="h-[400px]"
      count={count}
      estimateSize={ROW_HEIGHT}
      renderRow={(index) => <div data-testid="row">{index}</div>}
    />,
  );
  return document.querySelector('.overflow-y-auto') as HTMLElement;
}

/** The box's height as the browser would lay it out: the space above and below plus the rows drawn. */
function boxHeight(box: HTMLElement) {
  const inner = box.firstElementChild as HTMLElement;
  const rows = screen.getAllByTestId('row').length;
  return parseFloat(inner.style.paddingTop || '0') + parseFloat(inner.style.paddingBottom || '0') + rows * ROW_HEIGHT;
}

function scrollTo(box: HTMLElement, top: number) {
  Object.defineProperty(box, 'scrollTop', { configurable: true, value: top });
  act(() => {
    fireEvent.scroll(box);
  });
}

const drawn = () => screen.getAllByTestId('row').map((row) => Number(row.textContent));

it.each([
  ['a short list', 2_000],
  ['a list just under the tallest box', Math.floor(MAX_SCROLL_HEIGHT / ROW_HEIGHT)],
  ['two million rows', 2_000_000],
])('%s: the box stays within the tallest box, and its start and end show the first and last rows', (_, count) => {
  const box = renderList(count);
  expect(drawn()[0]).toBe(0);
  const height = boxHeight(box);
  expect(height).toBeLessThanOrEqual(MAX_SCROLL_HEIGHT + VIEW_HEIGHT);
  expect(height).toBeGreaterThanOrEqual(Math.min(count * ROW_HEIGHT, MAX_SCROLL_HEIGHT) - ROW_HEIGHT);

  scrollTo(box, height - VIEW_HEIGHT);
  const rows = drawn();
  expect(rows[rows.length - 1]).toBe(count - 1);
  // The last row ends at the bottom of the box, where the view's bottom is.
  expect(boxHeight(box)).toBeCloseTo(height, -1);
  expect(rows.length).toBeLessThan(120);
});

it('a list of two million rows scrolled halfway shows the rows around its middle, in view', () => {
  const count = 2_000_000;
  const box = renderList(count);
  const height = boxHeight(box);
  const top = (height - VIEW_HEIGHT) / 2;
  scrollTo(box, top);
  const inner = box.firstElementChild as HTMLElement;
  const rows = drawn();
  // The drawn block covers the view: it starts above the view's top and ends below its bottom.
  const blockTop = parseFloat(inner.style.paddingTop);
  expect(blockTop).toBeLessThanOrEqual(top);
  expect(blockTop + rows.length * ROW_HEIGHT).toBeGreaterThanOrEqual(top + VIEW_HEIGHT);
  // The row at the view's top is the one halfway down the list.
  const atTop = rows[Math.floor((top - blockTop) / ROW_HEIGHT)];
  expect(Math.abs(atTop - (count - VIEW_HEIGHT / ROW_HEIGHT) / 2)).toBeLessThanOrEqual(1);
});
