import { useLayoutEffect, useState, type RefObject } from 'react';
import { flushSync } from 'react-dom';

/** The size of the box a chart is drawn in, and the font family its text inherits. */
export interface ChartBox {
  width: number;
  height: number;
  fontFamily: string;
}

/**
 * The content box of `ref`'s element, followed by a ResizeObserver; null until its first report.
 * That report comes once the page is laid out and before it is painted, and is drawn at once, so the
 * chart appears in the first frame without the page being laid out early to measure it.
 */
export function useChartBox(ref: RefObject<HTMLElement | null>): ChartBox | null {
  const [box, setBox] = useState<ChartBox | null>(null);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const observer = new ResizeObserver(([entry]) => {
      const { width, height } = entry.contentRect;
      flushSync(() =>
        setBox((shown) =>
          shown?.width === width && shown.height === height
            ? shown
            : { width, height, fontFamily: getComputedStyle(element).fontFamily },
        ),
      );
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref]);
  return box;
}
