// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { Bar, BarChart, CartesianGrid, Legend, XAxis, YAxis } from 'recharts';
import { useAppStore } from '../../app/appStore';
import { formatYen } from '../../app/format';
import { TrendLegend, TrendPlot } from './DashboardCharts';
import type { ChartPoint } from './dashboardFigures';

beforeEach(() => useAppStore.setState({ resolvedTheme: 'light' }));
afterEach(cleanup);

// Text is given a width here (jsdom lays nothing out), the same to the library's measuring span as to
// our canvas, so that both leave out the same overlapping point labels.
const CHAR_WIDTH = 6;
const measuredWidth = (text: string | null) => (text ?? '').length * CHAR_WIDTH;
const MEASURING_SPAN = 'recharts_measurement_span';
beforeAll(() => {
  const pageBox = HTMLElement.prototype.getBoundingClientRect;
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    return this.id === MEASURING_SPAN
      ? ({ width: measuredWidth(this.textContent), height: 12 } as DOMRect)
      : pageBox.call(this);
  });
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(
    () =>
      ({
        font: '',
        measureText: (text: string) => ({
          width: measuredWidth(text),
          fontBoundingBoxAscent: 9,
          fontBoundingBoxDescent: 3,
        }),
      }) as unknown as RenderingContext,
  );
});
afterAll(() => vi.restoreAllMocks());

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

/** Where a drawing keeps each of its parts. */
interface Markup {
  series: string;
  bar: string;
  yTicks: string;
  xTicks: string;
  legendItem: string;
  legendText: string;
  legendIcon: string;
  gridLines: string;
}

const LIBRARY_MARKUP: Markup = {
  series: '.recharts-bar',
  bar: '.recharts-bar-rectangle path',
  yTicks: '.recharts-yAxis-tick-labels .recharts-cartesian-axis-tick-value',
  xTicks: '.recharts-xAxis-tick-labels .recharts-cartesian-axis-tick-value',
  legendItem: '.recharts-legend-item',
  legendText: '.recharts-legend-item-text',
  legendIcon: '.recharts-legend-icon',
  gridLines: '.recharts-cartesian-grid line',
};

const OUR_MARKUP: Markup = {
  series: '.dashboard-trend-series',
  bar: '.dashboard-trend-bar',
  yTicks: '.dashboard-trend-value-labels text',
  xTicks: '.dashboard-trend-point-labels text',
  legendItem: '.dashboard-trend-legend-item',
  legendText: '.dashboard-trend-legend-name',
  legendIcon: 'path',
  gridLines: '.dashboard-trend-grid line',
};

function drawn(container: HTMLElement, markup: Markup): Drawn {
  const tickPlaces = (selector: string) =>
    [...container.querySelectorAll(selector)].map(
      (t) => `${t.getAttribute('x')},${t.getAttribute('y')}:${t.textContent}`,
    );
  return {
    bars: [...container.querySelectorAll(markup.series)].map((series) =>
      [...series.querySelectorAll(markup.bar)].map((bar) => ({
        fill: bar.getAttribute('fill'),
        d: normalised(bar.getAttribute('d')),
      })),
    ),
    yTicks: tickPlaces(markup.yTicks),
    xTicks: tickPlaces(markup.xTicks),
    legend: [...container.querySelectorAll(markup.legendItem)].map((item) => ({
      text: item.querySelector(markup.legendText)?.textContent ?? null,
      colour: item.querySelector(markup.legendIcon)?.getAttribute('fill') ?? null,
    })),
    gridLines: [...container.querySelectorAll(markup.gridLines)].map((line) =>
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
  const result = drawn(container, LIBRARY_MARKUP);
  cleanup();
  return result;
}

function ourDrawing(points: ChartPoint[], width: number): Drawn {
  const { container } = render(
    <>
      <TrendPlot points={points} width={width} height={PLOT_HEIGHT} fontFamily="sans-serif" />
      <TrendLegend />
    </>,
  );
  return drawn(container, OUR_MARKUP);
}

const point = (label: string, revenue: number, expense: number, profit = revenue - expense): ChartPoint => ({
  label,
  revenue,
  expense,
  profit,
});
const days = (n: number, figure: (i: number) => [number, number]) =>
  Array.from({ length: n }, (_, i) => point(`05-${String(i + 1).padStart(2, '0')}`, ...figure(i)));

// The last column tells whether point labels overlap there, and some are left out.
it.each([
  ['a week, bars at their widest', 1024, days(7, (i) => [12000 + i * 3100, 4000 + i * 250]), false],
  ['thirty days, narrow bars', 1024, days(30, (i) => [(i * 7919) % 50000, (i * 104729) % 20000]), true],
  ['thirty days at the wide window', 1280, days(30, (i) => [(i * 7919) % 50000, (i * 104729) % 20000]), false],
  ['losses below the axis', 1024, days(7, (i) => [i * 1000, 4000]), false],
  ['a period of losses only', 1024, days(5, (i) => [0, 1000 + i * 500]), false],
  ['zeros drawn as nothing', 1024, [point('05-01', 0, 0), point('05-02', 5000, 0), point('05-03', 0, 700)], false],
  ['a single point', 1280, [point('05-01', 8000, 2000)], false],
  // Three years by month: every month's label comes back each year.
  [
    'repeated month labels',
    1280,
    Array.from({ length: 36 }, (_, i) =>
      point(String((i % 12) + 1).padStart(2, '0'), 100000 + i * 3333, 40000 + (i % 5) * 9000),
    ),
    false,
  ],
  [
    'four hundred days, bars below a pixel and no gap',
    1024,
    days(400, (i) => [(i * 7919) % 50000, (i * 104729) % 20000]),
    true,
  ],
])('draws %s as the library draws its own bars and axes', (_, width, points, labelsLeftOut) => {
  const library = libraryDrawing(points, width);
  expect(library.bars.flat().length).toBeGreaterThan(0);
  expect(library.yTicks.length).toBeGreaterThan(0);
  expect(library.xTicks.length < points.length).toBe(labelsLeftOut);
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
    <TrendPlot
      points={days(7, (i) => [12000 + i * 100, 3000])}
      width={1024}
      height={PLOT_HEIGHT}
      fontFamily="sans-serif"
    />,
  );
  const before = [...container.querySelectorAll('.dashboard-trend-bar')];
  const outlines = before.map((bar) => bar.getAttribute('d'));
  const next = days(7, (i) => [20000 + i * 100, 3000]);
  rerender(<TrendPlot points={next} width={1024} height={PLOT_HEIGHT} fontFamily="sans-serif" />);
  const after = [...container.querySelectorAll('.dashboard-trend-bar')];
  expect(after).toHaveLength(21);
  expect(after.every((bar, i) => bar === before[i])).toBe(true);
  expect(after[0].getAttribute('d')).not.toBe(outlines[0]);
  const drawnNow = drawn(container, OUR_MARKUP).bars;
  cleanup();
  expect(drawnNow).toEqual(libraryDrawing(next, 1024).bars);
});

describe('the tooltip', () => {
  const WIDTH = 1024;
  // The plot starts right of the 5 px margin and the 70 px value axis and is cut in one band per point.
  const PLOT_LEFT = 75;
  const BAND = (WIDTH - PLOT_LEFT - 5) / 3;
  const shownPoints = [point('05-01', 3000, 500), point('05-02', 0, 800), point('05-03', 12000, 2000)];

  function renderPlot() {
    const { container } = render(
      <TrendPlot points={shownPoints} width={WIDTH} height={PLOT_HEIGHT} fontFamily="sans-serif" />,
    );
    return { frame: container.firstElementChild as HTMLElement, chart: screen.getByRole('application') };
  }

  /** The tooltip's label and lines as shown, or null when it is hidden; the highlighted band's start (to 1/1000 px). */
  function tooltip(container: HTMLElement) {
    const status = screen.queryByRole('status');
    const box = status?.closest('.visible') ? status : null;
    const cursor = container.querySelector('.dashboard-trend-cursor');
    return {
      label: box?.querySelector('p')?.textContent ?? null,
      lines: [...(box?.querySelectorAll('li') ?? [])].map((li) => `${li.textContent} ${li.style.color}`),
      band: cursor ? Math.round(Number(cursor.getAttribute('x')) * 1000) / 1000 : null,
    };
  }

  it('shows the hovered band and its three figures in series order and colours', () => {
    const { frame } = renderPlot();
    fireEvent.mouseMove(frame, { clientX: PLOT_LEFT + BAND * 1.5, clientY: 100 });
    expect(tooltip(frame)).toEqual({
      label: '05-02',
      lines: ['売上 : ¥0 rgb(24, 24, 27)', '経費 : ¥800 rgb(245, 158, 11)', '利益 : -¥800 rgb(16, 185, 129)'],
      band: Math.round((PLOT_LEFT + BAND) * 1000) / 1000,
    });
  });

  it.each([
    ['over the value axis', PLOT_LEFT - 10, 100],
    ['under the plot, over the point labels', PLOT_LEFT + BAND / 2, PLOT_HEIGHT - 10],
  ])('is hidden when the pointer moves %s', (_, clientX, clientY) => {
    const { frame } = renderPlot();
    fireEvent.mouseMove(frame, { clientX: PLOT_LEFT + BAND / 2, clientY: 100 });
    expect(tooltip(frame).label).toBe('05-01');
    fireEvent.mouseMove(frame, { clientX, clientY });
    expect(tooltip(frame)).toEqual({ label: null, lines: [], band: null });
  });

  it('is hidden when the pointer leaves the chart', () => {
    const { frame } = renderPlot();
    fireEvent.mouseMove(frame, { clientX: PLOT_LEFT + BAND * 2.5, clientY: 100 });
    expect(tooltip(frame).label).toBe('05-03');
    fireEvent.mouseLeave(frame);
    expect(tooltip(frame).label).toBeNull();
  });

  it('follows the keyboard: focus shows the first band, the arrows move within the points, Enter hides and shows', () => {
    const { frame, chart } = renderPlot();
    // A band hovered before does not keep the focus from showing the first one.
    fireEvent.mouseMove(frame, { clientX: PLOT_LEFT + BAND * 2.5, clientY: 100 });
    fireEvent.mouseLeave(frame);
    const steps: [string, string | null][] = [
      ['focus', '05-01'],
      ['ArrowLeft', '05-01'],
      ['ArrowRight', '05-02'],
      ['ArrowRight', '05-03'],
      ['ArrowRight', '05-03'],
      ['Enter', null],
      ['Enter', '05-03'],
      ['ArrowLeft', '05-02'],
      ['blur', null],
    ];
    for (const [step, label] of steps) {
      if (step === 'focus') fireEvent.focus(chart);
      else if (step === 'blur') fireEvent.blur(chart);
      else fireEvent.keyDown(chart, { key: step });
      expect(tooltip(frame).label, step).toBe(label);
    }
    expect(chart.getAttribute('tabindex')).toBe('0');
  });
});
