import { useEffect, useRef, useState } from 'react';
import { call } from '../../bridge';
import type { CostItem, ProductionBatch } from '../../app/records';

/** A lot as the detail shows it: with the sum of its cost lines and that sum per piece. */
export interface DetailBatch extends ProductionBatch {
  totalCost: number;
  pieceCost: number;
}

export interface BreakEven {
  unitsNeeded: number | null;
  soldUnits: number;
  remainingUnits: number | null;
  progressPct: number;
  reached: boolean;
}

export interface TrendPoint {
  date: string;
  revenue: number;
  profit: number;
  expense: number;
}

/** One product's figures over all time, as the core computes them (analytics.productDetailMetrics). */
export interface ProductDetailMetrics {
  productId: number;
  name: string;
  sku: string;
  price: number;
  unitCost: number;
  costItems: CostItem[];
  batches: DetailBatch[];
  soldQuantity: number;
  revenue: number;
  cogs: number;
  allocatedExpenses: number;
  grossProfit: number;
  netProfit: number;
  profitPerUnit: number;
  netMarginPct: number;
  breakEven: BreakEven;
  stock: number;
  stockValue: number;
  monthlyTrend: TrendPoint[];
  /** The expense share per piece of the profit make-up. */
  perPieceShare: number;
}

export interface CostFigures {
  total: number;
  perPiece: number;
}

const NO_COST_FIGURES: CostFigures = { total: 0, perPiece: 0 };

/**
 * The running total of a cost editor's amount boxes and, with a quantity box, its cost per piece;
 * the core reads the texts (calc.costFigures), asked again on every change, late answers dropped.
 */
export function useCostFigures(amounts: string[], quantity?: string): CostFigures {
  const [figures, setFigures] = useState(NO_COST_FIGURES);
  const asked = useRef(0);
  const key = JSON.stringify({ amounts, quantity });
  useEffect(() => {
    const ask = ++asked.current;
    call<CostFigures>('calc.costFigures', JSON.parse(key) as Record<string, unknown>).then(
      (answer) => ask === asked.current && setFigures(answer),
      (error: unknown) => console.error('cost figures failed', error),
    );
  }, [key]);
  return figures;
}

/** A row of a cost editor: the texts of its label and amount boxes. */
export interface CostRow {
  label: string;
  amount: string;
}

/** The rows a save keeps: a label after trimming and an amount above 0, as {label, amount}. */
export function keptCostRows(
  rows: CostRow[],
  readAmount: (text: string) => number,
): { label: string; amount: number }[] {
  return rows
    .map((row) => ({ label: row.label.trim(), amount: readAmount(row.amount) }))
    .filter((row) => row.label !== '' && row.amount > 0);
}
