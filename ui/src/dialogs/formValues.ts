// How the entry forms read their boxes. Boxes keep their text; these read it when a form saves.
// The core reads the sale and order boxes itself (calc.orderFigures) with the same rules.

const DECIMAL = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;

/**
 * The number a box holds: its text read as a decimal number, surrounding blanks ignored; an
 * empty or unreadable text (or one too large to be finite) reads as 0.
 */
export function readNumberBox(text: string): number {
  const trimmed = text.trim();
  if (!DECIMAL.test(trimmed)) return 0;
  const value = Number(trimmed);
  return Number.isFinite(value) ? value : 0;
}

/** True when a choice holds a record identifier: a whole number above 0. */
export function isChosenId(text: string): boolean {
  const value = readNumberBox(text);
  return Number.isInteger(value) && value > 0;
}

/** The text a failed call carries, or the fallback when it carries none. */
export function errorText(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === 'string' && error) return error;
  return fallback;
}

/** The file name of a path: the part after its last "\" or "/". */
export function fileNameOf(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}
