import { describe, expect, it, vi } from 'vitest';

vi.mock('../../bridge', () => ({ call: vi.fn(), on: vi.fn() }));

const { missingCustomDates } = await import('./ReportsPage');

describe('missingCustomDates', () => {
  it.each([
    ['month', '', '', null],
    ['custom', '', '', '開始日と終了日を指定してください'],
    ['custom', '2026-01-01', '', '終了日を指定してください'],
    ['custom', '', '2026-01-31', '開始日を指定してください'],
    ['custom', '2026-01-01', '2026-01-31', null],
  ])('%s %s to %s', (period, start, end, message) => {
    expect(missingCustomDates(period, start, end)).toBe(message);
  });
});
