let context: CanvasRenderingContext2D | null | undefined;

/** The box a line of text takes: its advance, and the height of the font's ascent and descent. */
export interface TextBox {
  width: number;
  height: number;
}

/** A canvas off the page, in the page's language: generic families resolve to the fonts the page's text is drawn in. */
function measuringContext(): CanvasRenderingContext2D | null {
  const canvas = document.createElement('canvas');
  canvas.lang = document.documentElement.lang;
  return canvas.getContext('2d');
}

/**
 * The box of `text` in the CSS `font`, measured on a canvas: nothing is added to the page and no
 * layout is forced. Empty where the page has no 2D canvas.
 */
export function textBox(text: string, font: string): TextBox {
  context ??= measuringContext();
  if (!context) return { width: 0, height: 0 };
  context.font = font;
  const metrics = context.measureText(text);
  return { width: metrics.width, height: metrics.fontBoundingBoxAscent + metrics.fontBoundingBoxDescent };
}
