import { readFileSync } from 'node:fs';
import { afterAll, afterEach, describe, expect, it, vi } from 'vitest';
import {
  formatDate,
  formatDateJa,
  formatDateTime,
  formatMonthJa,
  formatPct,
  formatSignedPct,
  formatYen,
  todayIso,
} from './format';

// The same cases are run against the core's export formatting.
interface Fixture {
  formatYen: { amount: number | string; symbol?: boolean; out: string }[];
  formatPct: { value: number | string; digits?: number; out: string }[];
  formatSignedPct: { value: number | string; digits?: number; out: string }[];
  dates: { tz: string; cases: { fn: keyof typeof dateFormatters; in: string | null; out: string }[] }[];
  todayIso: { tz: string; now: string; out: string }[];
}

const fixture: Fixture = JSON.parse(
  readFileSync(new URL('../../../tests/fixtures/formatting.json', import.meta.url), 'utf8'),
);

const dateFormatters = { formatDate, formatDateJa, formatMonthJa, formatDateTime };

/** JSON has no NaN, infinities or negative zero: the fixture writes them as text. */
function num(value: number | string): number {
  return typeof value === 'number' ? value : value === '-0' ? -0 : Number(value);
}

const originalTz = process.env.TZ;
afterAll(() => {
  process.env.TZ = originalTz;
});

describe('formatYen', () => {
  it.each(fixture.formatYen)('$amount (symbol $symbol) -> $out', ({ amount, symbol, out }) => {
    expect(formatYen(num(amount), symbol ?? true)).toBe(out);
  });
});

describe('formatPct', () => {
  it.each(fixture.formatPct)('$value ($digits digits) -> $out', ({ value, digits, out }) => {
    expect(formatPct(num(value), digits)).toBe(out);
  });
});

describe('formatSignedPct', () => {
  it.each(fixture.formatSignedPct)('$value ($digits digits) -> $out', ({ value, digits, out }) => {
    expect(formatSignedPct(num(value), digits)).toBe(out);
  });
});

describe.each(fixture.dates)('date formatting in $tz', ({ tz, cases }) => {
  it.each(cases)('$fn($in) -> $out', ({ fn, in: text, out }) => {
    process.env.TZ = tz;
    expect(dateFormatters[fn](text)).toBe(out);
  });
});

describe('todayIso', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it.each(fixture.todayIso)('$now in $tz -> $out', ({ tz, now, out }) => {
    process.env.TZ = tz;
    vi.useFakeTimers();
    vi.setSystemTime(new Date(now));
    expect(todayIso()).toBe(out);
  });
});
