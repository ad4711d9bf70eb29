// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { Bar, BarChart, CartesianGrid, Legend, XAxis, YAxis } from 'recharts';
import { useAppStore } from '../../app/appStore';
import { formatYen } from '../../app/format';
import { TrendLegend, TrendPlot } from './DashboardCharts';
import type { ChartPoint } from './dashboardFigures';

beforeEach(() => useAppStore.setState({ resolvedTheme: 'light' }));
afterEach(cleanup);

const HEIGHT = 288;
// Our chart ends where the legend's band begins; the band holds the library's 5 px bottom margin
// and the legend, which the library's chart keeps room for (no height here: nothing is laid out).
const PLOT_HEIGHT = HEIGHT - 5;
const INK = '#18181b';
const COLOURS = [INK, '#f59e0b', '#10b981'];

const normalised = (d: string | null) =>
  (d ?? '')
    .replace(/\s+/g, ' ')
    .replace(/ ?([MALZ,]) ?/g, '$1')
    .trim();

interface Drawn {
  bars: { fill: string | null; d: string }[][];
  yTicks: (string | null)[];
  xTicks: (string | null)[];
  legend: { text: string | null; colour: string | null }[];
  gridLines: string[];
}

function drawn(container: HTMLElement, seriesSelector: string, barSelector: string): Drawn {
  const tickPlaces = (axis: string) =>
    [...container.querySelectorAll(`.recharts-${axis}-tick-labels .recharts-cartesian-axis-tick-value`)].map(
      (t) => `${t.getAttribute('x')},${t.getAttribute('y')}:${t.textContent}`,
    );
  return {
    bars: [...container.querySelectorAll(seriesSelector)].map((series) =>
      [...series.querySelectorAll(barSelector)].map((bar) => ({
        fill: bar.getAttribute('fill'),
        d: normalised(bar.getAttribute('d')),
      })),
    ),
    yTicks: tickPlaces('yAxis'),
    xTicks: tickPlaces('xAxis'),
    legend: [...container.querySelectorAll('.recharts-legend-item')].map((item) => ({
      text: item.querySelector('.recharts-legend-item-text')?.textContent ?? null,
      colour: item.querySelector('.recharts-legend-icon')?.getAttribute('fill') ?? null,
    })),
    gridLines: [...container.querySelectorAll('.recharts-cartesian-grid line')].map((line) =>
      ['x1', 'y1', 'x2', 'y2'].map((end) => line.getAttribute(end)).join(','),
    ),
  };
}

/** The trend as the chart library draws it with its own bars: three series, rounded tops, same axes. */
function libraryDrawing(points: ChartPoint[], width: number): Drawn {
  const { container } = render(
    <BarChart data={points} width={width} height={HEIGHT} barGap={2} maxBarSize={28}>
      <CartesianGrid strokeDasharray="3 3" vertical={false} />
      <XAxis dataKey="label" tick={{ fontSize: 10, fill: '#999' }} tickLine={false} axisLine={false} />
      <YAxis
        width={70}
        tick={{ fontSize: 10, fill: '#999' }}
        tickLine={false}
        axisLine={false}
        tickFormatter={(v: number) => formatYen(v, false)}
      />
      <Legend />
      {(['revenue', 'expense', 'profit'] as const).map((key, i) => (
        <Bar
          key={key}
          dataKey={key}
          name={['売上', '経費', '利益'][i]}
          fill={COLOURS[i]}
          radius={[3, 3, 0, 0]}
          isAnimationActive={false}
        />
      ))}
    </BarChart>,
  );
  const result = drawn(container, '.recharts-bar', '.recharts-bar-rectangle path');
  cleanup();
  return result;
}

function ourDrawing(points: ChartPoint[], width: number): Drawn {
  const { container } = render(
    <>
      <TrendPlot points={points} width={width} height={PLOT_HEIGHT} />
      <TrendLegend />
    </>,
  );
  return drawn(container, '.dashboard-trend-series', '.dashboard-trend-bar');
}

const point = (label: string, revenue: number, expense: number, profit = revenue - expense): ChartPoint => ({
  label,
  revenue,
  expense,
  profit,
});
const days = (n: number, figure: (i: number) => [number, number]) =>
  Array.from({ length: n }, (_, i) => point(`05-${String(i + 1).padStart(2, '0')}`, ...figure(i)));

it.each([
  ['a week, bars at their widest', 1024, days(7, (i) => [12000 + i * 3100, 4000 + i * 250])],
  ['thirty days, narrow bars', 1024, days(30, (i) => [(i * 7919) % 50000, (i * 104729) % 20000])],
  ['thirty days at the wide window', 1280, days(30, (i) => [(i * 7919) % 50000, (i * 104729) % 20000])],
  ['losses below the axis', 1024, days(7, (i) => [i * 1000, 4000])],
  ['a period of losses only', 1024, days(5, (i) => [0, 1000 + i * 500])],
  ['zeros drawn as nothing', 1024, [point('05-01', 0, 0), point('05-02', 5000, 0), point('05-03', 0, 700)]],
  ['a single point', 1280, [point('05-01', 8000, 2000)]],
  // Three years by month: every month's label comes back each year.
  [
    'repeated month labels',
    1280,
    Array.from({ length: 36 }, (_, i) =>
      point(String((i % 12) + 1).padStart(2, '0'), 100000 + i * 3333, 40000 + (i % 5) * 9000),
    ),
  ],
  [
    'four hundred days, bars below a pixel and no gap',
    1024,
    days(400, (i) => [(i * 7919) % 50000, (i * 104729) % 20000]),
  ],
])('draws %s as the library draws its own bars', (_, width, points) => {
  const library = libraryDrawing(points, width);
  expect(library.bars.flat().length).toBeGreaterThan(0);
  expect(library.yTicks.length).toBeGreaterThan(0);
  const ours = ourDrawing(points, width);
  expect(ours.bars).toEqual(library.bars);
  expect(ours.yTicks).toEqual(library.yTicks);
  expect(ours.xTicks).toEqual(library.xTicks);
  expect(ours.gridLines).toEqual(library.gridLines);
});

it('draws one bar per figure that is not zero, each in its series colour', () => {
  const ours = ourDrawing([point('05-01', 3000, 0), point('05-02', 0, 500), point('05-03', 1000, 1000)], 1024);
  expect(ours.bars.map((series) => series.length)).toEqual([2, 2, 2]);
  expect(ours.bars.map((series) => series.map((bar) => bar.fill))).toEqual([
    [INK, INK],
    ['#f59e0b', '#f59e0b'],
    ['#10b981', '#10b981'],
  ]);
});

it('lists the three series in the legend in their own order and colours, not greyed out', () => {
  const ours = ourDrawing(
    days(3, (i) => [1000 * (i + 1), 200]),
    1024,
  );
  expect(ours.legend).toEqual([
    { text: '売上', colour: INK },
    { text: '経費', colour: '#f59e0b' },
    { text: '利益', colour: '#10b981' },
  ]);
});

it('keeps every bar element when new figures arrive', () => {
  const { container, rerender } = render(
    <TrendPlot points={days(7, (i) => [12000 + i * 100, 3000])} width={1024} height={PLOT_HEIGHT} />,
  );
  const before = [...container.querySelectorAll('.dashboard-trend-bar')];
  const outlines = before.map((bar) => bar.getAttribute('d'));
  const next = days(7, (i) => [20000 + i * 100, 3000]);
  rerender(<TrendPlot points={next} width={1024} height={PLOT_HEIGHT} />);
  const after = [...container.querySelectorAll('.dashboard-trend-bar')];
  expect(after).toHaveLength(21);
  expect(after.every((bar, i) => bar === before[i])).toBe(true);
  expect(after[0].getAttribute('d')).not.toBe(outlines[0]);
  const drawnNow = drawn(container, '.dashboard-trend-series', '.dashboard-trend-bar').bars;
  cleanup();
  expect(drawnNow).toEqual(libraryDrawing(next, 1024).bars);
});
