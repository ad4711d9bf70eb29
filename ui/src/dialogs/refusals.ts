// The core refuses fractional or oversized money and quantities, an empty or impossible date and
// a record that no longer exists with these texts (src/core/api/input_readers.h,
// src/core/forms/write_limits.h, src/core/data/repository.h); the entry forms show them instead
// of their general failure.
const WRITE_REFUSALS: readonly string[] = [
  '金額は整数で入力してください',
  '数量は整数で入力してください',
  '日付を入力してください',
  '日付の形式が正しくありません',
  '金額が大きすぎます',
  '数量が大きすぎます',
  '商品が見つかりません',
  '注文が見つかりません',
];

/** The text a form shows after a failed write: the core's refusal, else the form's own failure. */
export function refusalText(error: unknown, fallback: string): string {
  const text = error instanceof Error ? error.message : String(error);
  return WRITE_REFUSALS.includes(text) ? text : fallback;
}
