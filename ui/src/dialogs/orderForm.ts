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

export const NO_FIGURES: OrderFigures = {
  lines: [],
  goods: 0,
  discount: 0,
  shippingIncome: 0,
  paymentFee: 0,
  total: 0,
};

/**
 * The figures of the boxes as they stand, asked again on every change while the dialog is open
 * (a closed one shows nothing); late answers are dropped.
 */
export function useOrderFigures(texts: OrderFigureTexts, open: boolean): OrderFigures {
  const [figures, setFigures] = useState<OrderFigures>(NO_FIGURES);
  const asked = useRef(0);
  const key = JSON.stringify(texts);
  useEffect(() => {
    if (!open) return;
    const ask = ++asked.current;
    call<OrderFigures>('calc.orderFigures', JSON.parse(key) as Record<string, unknown>).then(
      (answer) => ask === asked.current && setFigures(answer),
      (error: unknown) => console.error('order figures failed', error),
    );
  }, [key, open]);
  return figures;
}

/** Everything a sale or order form holds, as its boxes hold it, for the core's save. */
export interface OrderSaveForm extends OrderFigureTexts {
  lines: { productId: string; quantity: string; unitPrice: string }[];
  orderDate: string;
  status?: string;
  channel: string;
  paymentMethod: string;
  customerName: string;
  memo: string;
  /** The order rewritten; none for a new one. */
  id?: number;
}

/** A saved order: its number and the total of the lines saved. */
export interface SavedOrder {
  orderNumber: string;
  total: number;
}
