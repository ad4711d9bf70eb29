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
