/** The big lists the core keeps: their rows, queries and totals as the list commands send them. */
import { call } from '../bridge';
import type { Draw, Expense, InventoryEntry, Order, OrderItem, SaleLine } from './records';

/** An order as a list row: its lines with their amounts, and the total its card shows. */
export interface OrderRow extends Omit<Order, 'items'> {
  items: (OrderItem & { amount: number })[];
  total: number;
}

/** A sale line as the sales screen lists it, with its amount, cost and profit. */
export interface SaleLineRow extends SaleLine {
  lineAmount: number;
  lineCost: number;
  lineProfit: number;
}

/** One product's stock as the core counts it, with its value at the product's unit cost. */
export interface StockRow {
  productId: number;
  name: string;
  sku: string;
  stock: number;
  avgUnitCost: number;
  stockValue: number;
  isActive: boolean;
}

export interface ListRows {
  orders: OrderRow;
  saleLines: SaleLine;
  salesShown: SaleLineRow;
  expenses: Expense;
  inventoryEntries: InventoryEntry;
  draws: Draw;
  /** The inventory table: products that are active or hold stock, by stock value descending. */
  stock: StockRow;
}

/** Sums over every row that matches a query (not only the window's). */
export interface ListTotals {
  orders: { count: number; goods: number; discount: number; shippingIncome: number; paymentFee: number; total: number };
  saleLines: { count: number; quantity: number; lineSubtotal: number };
  /** Over the lines of the orders that count as sales (neither cancelled nor refunded). */
  salesShown: { count: number; revenue: number; cost: number; fee: number; profit: number };
  expenses: { count: number; amount: number; fixed: number; variable: number };
  inventoryEntries: { count: number; quantity: number };
  draws: { count: number; draw: number; repay: number };
  stock: { count: number; stockValue: number };
}

export type ListName = keyof ListRows;
/** The lists of records with ids of their own, which a dialog can fetch one by one. */
export type RecordListName = Exclude<ListName, 'stock'>;

/** What a screen asks of a list; everything is optional. */
export interface ListQuery {
  /** Rows whose search text holds this text (trimmed, case-insensitive). */
  search?: string;
  /** Field equals value, for the filters the list declares. */
  filters?: Record<string, string | number | null>;
  /** "yyyy-MM-dd", both ends included. */
  from?: string;
  to?: string;
  /** Without it the store's order (newest first). */
  sort?: { key: string; descending?: boolean };
}

export interface ListWindow<L extends ListName> {
  rows: ListRows[L][];
  offset: number;
  total: number;
  totals: ListTotals[L];
  version: number;
}

/** The most rows one window may hold. */
export const MAX_WINDOW_ROWS = 500;

/** One window of a list: `limit` rows from `offset` of the rows the query matches. */
export function fetchListWindow<L extends ListName>(
  list: L,
  query: ListQuery,
  offset: number,
  limit: number,
): Promise<ListWindow<L>> {
  return call<ListWindow<L>>('store.list', { ...query, list, offset, limit });
}

/** One record by its id, in the list's row form; null when there is none. */
export function fetchRecord<L extends RecordListName>(list: L, id: number): Promise<ListRows[L] | null> {
  return call<ListRows[L] | null>('store.get', { list, id });
}
