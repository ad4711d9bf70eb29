import { useLayoutEffect, useRef, type CSSProperties, type RefObject } from 'react';
import { CHART_TOOLTIP_BOX } from '../../app/chartInk';

/** A point in a chart's pixels. */
export interface PixelPoint {
  x: number;
  y: number;
}

/** A box in a chart's pixels. */
export interface PixelBox extends PixelPoint {
  width: number;
  height: number;
}

/** One line of a tooltip, drawn in its series' colour. */
export interface TooltipItem {
  name: string;
  value: string;
  colour: string;
}

// The tooltip is set 10 px from the point it belongs to, on the other side when it would leave its box.
const TOOLTIP_OFFSET = 10;

function tooltipPlace(anchor: number, size: number, boxStart: number, boxSize: number): number {
  const after = anchor + TOOLTIP_OFFSET;
  const place = after + size > boxStart + boxSize ? anchor - size - TOOLTIP_OFFSET : after;
  return size <= boxSize ? Math.max(Math.min(place, boxStart + boxSize - size), boxStart) : Math.max(place, boxStart);
}

const TOOLTIP_WRAPPER: CSSProperties = { position: 'absolute', top: 0, left: 0, pointerEvents: 'none' };
const TOOLTIP_GLIDE = 'transform 400ms ease';
const TOOLTIP_CONTENT: CSSProperties = { margin: 0, padding: 10, whiteSpace: 'nowrap', ...CHART_TOOLTIP_BOX };
const TOOLTIP_LIST: CSSProperties = { padding: 0, margin: 0 };

/**
 * A chart's tooltip as the chart library draws its own: the label above one line per item, the box
 * placed by `place` (given the chart's size, the point it belongs to and the box it stays in) and
 * gliding from one place to the next. It stays where it is, hidden, when not `visible`.
 */
export function ChartTooltip({
  chart,
  place,
  visible,
  label,
  items,
}: {
  chart: RefObject<HTMLElement | null>;
  place: (chartWidth: number, chartHeight: number) => { anchor: PixelPoint; box: PixelBox };
  visible: boolean;
  label?: string;
  items: readonly TooltipItem[];
}) {
  const tip = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    if (!chart.current || !tip.current) return;
    const { anchor, box } = place(chart.current.clientWidth, chart.current.clientHeight);
    // Its size to the fraction of a pixel: a rounded one would set the box off its place by a part of one.
    const size = tip.current.getBoundingClientRect();
    const x = tooltipPlace(anchor.x, size.width, box.x, box.width);
    const y = tooltipPlace(anchor.y, size.height, box.y, box.height);
    const placed = tip.current.style.transform !== '';
    tip.current.style.transform = `translate(${x}px, ${y}px)`;
    if (!placed) tip.current.style.transition = TOOLTIP_GLIDE;
  });

  return (
    <div ref={tip} style={TOOLTIP_WRAPPER} className={visible ? 'visible' : 'invisible'}>
      <div style={TOOLTIP_CONTENT} role="status" aria-live="assertive">
        <p style={TOOLTIP_LIST}>{label}</p>
        <ul style={TOOLTIP_LIST}>
          {items.map((item) => (
            <li
              key={item.name}
              className="chart-tooltip-item"
              style={{ display: 'block', paddingTop: 4, paddingBottom: 4, color: item.colour }}
            >
              <span className="chart-tooltip-name">{item.name}</span>
              <span> : </span>
              <span>{item.value}</span>
            </li>
          ))}
        </ul>
      </div>
    </div>
  );
}
