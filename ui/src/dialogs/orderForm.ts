import { useEffect, useRef, useState } from 'react';
import { call } from '../bridge';

/** What the sale and order forms send: the texts of their boxes. */
export interface OrderFigureTexts {
  lines: { quantity: string; unitPrice: string }[];
  discount: string;
  shippingIncome: string;
  paymentFee: string;
  /** The quick sale counts a quantity below 1 as 1. */
  quickSale?: boolean;
}

/** The core's reading of those boxes and the running figures computed from them. */
export interface OrderFigures {
  lines: { quantity: number; unitPrice: number; amount: number }[];
  goods: number;
  discount: number;
  shippingIncome: number;
  paymentFee: number;
  total: number;
}

export const NO_FIGURES: OrderFigures = { lines: [], goods: 0, discount: 0, shippingIncome: 0, paymentFee: 0, total: 0 };

export function fetchOrderFigures(texts: OrderFigureTexts): Promise<OrderFigures> {
  return call<OrderFigures>('calc.orderFigures', { ...texts });
}

/** The figures of the boxes as they stand, asked again on every change; late answers are dropped. */
export function useOrderFigures(texts: OrderFigureTexts): OrderFigures {
  const [figures, setFigures] = useState<OrderFigures>(NO_FIGURES);
  const asked = useRef(0);
  const key = JSON.stringify(texts);
  useEffect(() => {
    const ask = ++asked.current;
    fetchOrderFigures(JSON.parse(key) as OrderFigureTexts).then(
      (answer) => ask === asked.current && setFigures(answer),
      (error: unknown) => console.error('order figures failed', error),
    );
  }, [key]);
  return figures;
}

// The core refuses an order's fractional or oversized money and quantities, an empty or impossible
// date and a product that no longer exists with these texts (src/core/api/input_readers.h,
// src/core/forms/write_limits.h, src/core/data/repository.h); the dialogs show them instead of
// their general failure.
const ORDER_REFUSALS: readonly string[] = [
  '金額は整数で入力してください',
  '数量は整数で入力してください',
  '日付を入力してください',
  '日付の形式が正しくありません',
  '金額が大きすぎます',
  '数量が大きすぎます',
  '商品が見つかりません',
  '注文が見つかりません',
];

/** The message line's text after a failed order write. */
export function orderFailureText(error: unknown, fallback: string): string {
  const text = error instanceof Error ? error.message : String(error);
  return ORDER_REFUSALS.includes(text) ? text : fallback;
}
