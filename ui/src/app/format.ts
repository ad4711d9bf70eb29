// Display formatting of amounts, percentages and dates. The core's export formatting
// (src/core/data/format.cpp) follows the same rules; both are checked against
// tests/fixtures/formatting.json.

const yenDigits = new Intl.NumberFormat('ja-JP', { maximumFractionDigits: 3 });

/** "-¥1,234" style: sign of the value, "¥" when asked, ja-JP grouping, at most three decimals. */
export function formatYen(amount: number, withSymbol = true): string {
  const sign = amount < 0 ? '-' : '';
  return sign + (withSymbol ? '¥' : '') + yenDigits.format(Math.abs(amount));
}

/** The value with exactly `digits` decimals and "%"; "-" for a value that is not finite. */
export function formatPct(value: number, digits = 2): string {
  if (!Number.isFinite(value)) return '-';
  return `${value.toFixed(digits)}%`;
}

/** As formatPct, with "+" before a value above zero. */
export function formatSignedPct(value: number, digits = 2): string {
  const text = formatPct(value, digits);
  return value > 0 && text !== '-' ? `+${text}` : text;
}

interface LocalDateTime {
  year: number;
  month: number;
  day: number;
  hour: number;
  minute: number;
}

// Calendar date (extended, month, year, or basic yyyyMMdd), then optionally "T" or a blank and
// hh[:mm[:ss]] with a decimal fraction on the last part, then optionally "Z" or ±hh[[:]mm].
const ISO_PATTERN =
  /^(\d{4})(?:-(\d{2})(?:-(\d{2}))?|(\d{2})(\d{2}))?(?:[T ](\d{2})(?::(\d{2})(?::(\d{2}))?)?(?:[.,](\d+))?(Z|[+-]\d{2}(?::?\d{2})?)?)?$/;

const MS_PER_MINUTE = 60_000;
const MS_PER_HOUR = 3_600_000;

const DAYS_IN_MONTH = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

function daysInMonth(year: number, month: number): number {
  const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
  return month === 2 && leap ? 29 : DAYS_IN_MONTH[month - 1];
}

/** Reads an ISO 8601 date or date and time as a local wall-clock moment, or null when it cannot. */
function readIsoLocal(text: string): LocalDateTime | null {
  const m = ISO_PATTERN.exec(text);
  if (!m) return null;
  const year = Number(m[1]);
  const month = Number(m[2] ?? m[4] ?? 1);
  const dayText = m[3] ?? m[5];
  const day = Number(dayText ?? 1);
  const [hourText, minuteText, secondText, fraction, zone] = [m[6], m[7], m[8], m[9], m[10]];
  if (hourText !== undefined && dayText === undefined) return null;
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;

  const hour = Number(hourText ?? 0);
  const minute = Number(minuteText ?? 0);
  const second = Number(secondText ?? 0);
  if (hour > 23 || minute > 59 || second > 59) return null;
  const fractionUnit = secondText !== undefined ? 1000 : minuteText !== undefined ? MS_PER_MINUTE : MS_PER_HOUR;
  // Nine digits of the fraction are finer than a millisecond; integers keep the product exact.
  const fractionDigits = (fraction ?? '').slice(0, 9);
  const fractionMs = fractionDigits
    ? Math.floor((Number(fractionDigits) * fractionUnit) / 10 ** fractionDigits.length)
    : 0;
  const timeMs = hour * MS_PER_HOUR + minute * MS_PER_MINUTE + second * 1000 + fractionMs;

  if (zone === undefined) {
    return {
      year,
      month,
      day,
      hour: Math.floor(timeMs / MS_PER_HOUR),
      minute: Math.floor(timeMs / MS_PER_MINUTE) % 60,
    };
  }
  let offsetMinutes = 0;
  if (zone !== 'Z') {
    const offsetHours = Number(zone.slice(1, 3));
    const offsetRest = Number(zone.slice(3).replace(':', '') || 0);
    if (offsetHours > 23 || offsetRest > 59) return null;
    offsetMinutes = (zone[0] === '-' ? -1 : 1) * (offsetHours * 60 + offsetRest);
  }
  // Date.UTC maps years 0-99 to 1900-1999, so the year is set on its own.
  const instant = new Date(0);
  instant.setUTCFullYear(year, month - 1, day);
  const local = new Date(instant.getTime() + timeMs - offsetMinutes * MS_PER_MINUTE);
  return {
    year: local.getFullYear(),
    month: local.getMonth() + 1,
    day: local.getDate(),
    hour: local.getHours(),
    minute: local.getMinutes(),
  };
}

const pad = (value: number, width = 2) => String(value).padStart(width, '0');

/** Shared rule of the date formatters: "-" for no text, the text itself when it cannot be read. */
function formatIso(text: string | null | undefined, write: (t: LocalDateTime) => string): string {
  if (!text) return '-';
  const moment = readIsoLocal(text);
  return moment ? write(moment) : text;
}

/** "yyyy/MM/dd". */
export function formatDate(text?: string | null): string {
  return formatIso(text, (t) => `${pad(t.year, 4)}/${pad(t.month)}/${pad(t.day)}`);
}

/** "yyyy年M月d日". */
export function formatDateJa(text?: string | null): string {
  return formatIso(text, (t) => `${pad(t.year, 4)}年${t.month}月${t.day}日`);
}

/** "yyyy年M月"; a month "yyyy-MM" reads as its first day. */
export function formatMonthJa(text?: string | null): string {
  return formatIso(text, (t) => `${pad(t.year, 4)}年${t.month}月`);
}

/** "yyyy/MM/dd HH:mm" in local time. */
export function formatDateTime(text?: string | null): string {
  return formatIso(text, (t) => `${pad(t.year, 4)}/${pad(t.month)}/${pad(t.day)} ${pad(t.hour)}:${pad(t.minute)}`);
}

/** Today's local date, "yyyy-MM-dd". */
export function todayIso(): string {
  const now = new Date();
  return `${pad(now.getFullYear(), 4)}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}
