import type { DrawKind } from '../../app/vocabulary';

/** One month of the draw plan report, as the core computes it. */
export interface DrawBalanceRow {
  month: string;
  profit: number;
  cumProfit: number;
  plan: number;
  cumPlan: number;
  drawNet: number;
  cumDraw: number;
  balance: number;
  planGap: number;
}

/** The core's draw plan report for the fiscal year to date (analytics.drawPlan). */
export interface DrawPlanReport {
  rows: DrawBalanceRow[];
  summary: { totalDraw: number; totalProfit: number; balance: number; planGap: number; planMonthly: number };
  range: { start: string; end: string };
  monthlyPlan: number;
  /** Draws and repayments dated in the range. */
  drawn: number;
  repaid: number;
}

export const DRAW_KINDS: readonly DrawKind[] = ['draw', 'repay'];
